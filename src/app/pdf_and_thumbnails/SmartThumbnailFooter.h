#pragma once

#include <QPointer>
#include <QWidget>

#include "app/pdf_and_thumbnails/CameraButton.h"

namespace vellumo {


// The view of the thumbnail list's last row; it holds the camera button and
// has no behaviour of its own.
class SmartThumbnailFooter : public QWidget {
    Q_OBJECT
public:
    explicit SmartThumbnailFooter(QWidget* parent = nullptr);
    ~SmartThumbnailFooter() override;

    CameraButton* cameraButton() const { return cameraButton_; }

private:
    QPointer<CameraButton> cameraButton_;
};

}  // namespace vellumo
