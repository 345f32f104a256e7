#pragma once

#include <QMimeData>
#include <QPointer>

namespace vellumo {

// The data of a thumbnail drag: the dragged rows under the row type, and the
// table they were dragged from. A drop is taken only from the same table; a
// drag from another program arrives as plain QMimeData and so has none.
class SmartThumbnailDragData : public QMimeData {
    Q_OBJECT
public:
    explicit SmartThumbnailDragData(const QObject* source);
    ~SmartThumbnailDragData() override;

    const QObject* source() const { return source_; }
    // The table a drop's data was dragged from, or null.
    static const QObject* sourceOf(const QMimeData* data);

private:
    QPointer<const QObject> source_;
};

}  // namespace vellumo
