/*
 * Centres the camera button between two equal stretches; the button is a child of this widget, so
 * Qt deletes it with the footer.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailFooter.h"

#include <QHBoxLayout>

#include "app/pdf_and_thumbnails/CameraButton.h"

namespace vellumo {

SmartThumbnailFooter::SmartThumbnailFooter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    cameraButton_ = new CameraButton(this);
    row->addStretch();
    row->addWidget(cameraButton_);
    row->addStretch();
}

SmartThumbnailFooter::~SmartThumbnailFooter() = default;

}  // namespace vellumo
