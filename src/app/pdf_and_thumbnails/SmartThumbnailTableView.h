#pragma once

#include <QListView>
#include <QPointer>

#include "app/pdf_and_thumbnails/SmartThumbnailListCell.h"

namespace vellumo {

class SmartThumbnailList;

// The thumbnail list's table: a list view that shows the hover buttons over
// the page row under the pointer, hides them as soon as a scroll starts
// (until the pointer enters another row or the list again), and takes drops
// of its own rows only between rows, handing them to its list. Main thread
// only.
class SmartThumbnailTableView : public QListView {
    Q_OBJECT
public:
    // Where a drop at a point would go: before row `row` when `between`, else
    // onto it.
    struct DropTarget {
        int row = -1;
        bool between = false;
    };

    explicit SmartThumbnailTableView(SmartThumbnailList* list, QWidget* parent = nullptr);
    ~SmartThumbnailTableView() override;

    SmartThumbnailListCell* hoverCell() const { return hoverCell_; }
    // The row the hover buttons are shown over, or -1.
    int hoveredRow() const { return hoveredRow_; }
    DropTarget dropTargetAt(QPoint viewportPoint) const;

    // A scroll of this list or of the PDF view started: the hover buttons go.
    void scrollStarted();

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void reset() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHover(QPoint viewportPoint);
    void hideHover();
    void refreshHoverValue();
    bool acceptsSource(const QDropEvent* event) const;

    QPointer<SmartThumbnailList> list_;
    QPointer<SmartThumbnailListCell> hoverCell_;
    int hoveredRow_ = -1;
    // After a scroll: the buttons stay hidden while the pointer stays in
    // the row it was found in first (-2: not found yet).
    bool hoverSuppressed_ = false;
    int suppressedRow_ = -2;
    int dropIndicatorRow_ = -1;
};

}  // namespace vellumo
