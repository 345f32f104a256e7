/*
 * Adds two things to a list view: a button overlay that follows the pointer, and a line that marks
 * where dragged rows would land. Mouse moves lead to updateHover, which picks the row, hands its
 * value to the overlay cell and shows it; scrolls, resets and leaving the list hide it again.
 * After a scroll, hovering is suppressed until the pointer changes rows. Drag moves ask the list
 * whether the target is valid and keep the marked row for paintEvent, while a drop works out its
 * target afresh and hands the data to the list.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailTableView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>

#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailDelegate.h"
#include "app/pdf_and_thumbnails/SmartThumbnailDragData.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListCell.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"

namespace vellumo {

SmartThumbnailTableView::SmartThumbnailTableView(SmartThumbnailList* list, QWidget* parent)
    : QListView(parent), list_(list) {
    setObjectName(QStringLiteral("tableView"));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false);  // drawn here, between rows only
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    // A child of the viewport, so the rectangles from visualRect can be used for it unchanged.
    hoverCell_ = new SmartThumbnailListCell(viewport());
    // The scroll bar's own actions (a press, its arrows, the wheel over it
    // or the list) start a scroll; the list moving itself to show a row does
    // not.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { scrollStarted(); });
    // Grabbing the handle counts at once, before it has moved.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { scrollStarted(); });
}

SmartThumbnailTableView::~SmartThumbnailTableView() = default;

// --- hover ---

void SmartThumbnailTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                          const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // The buttons act on what their row shows now.
    if (hoveredRow_ >= topLeft.row() && hoveredRow_ <= bottomRight.row()) refreshHoverValue();
}

// Row numbers from before a reset may mean other pages, so the hovered row is forgotten.
void SmartThumbnailTableView::reset() {
    QListView::reset();
    hideHover();
}

void SmartThumbnailTableView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    // While a button is held, as in a selection sweep, the overlay is left as it is.
    if (event->buttons() == Qt::NoButton) updateHover(event->position().toPoint());
}

// Moving onto the buttons sends no Leave, since the overlay is a child of the viewport.
bool SmartThumbnailTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        // Leaving the list ends a suppression: coming back is an entry.
        hoverSuppressed_ = false;
        hideHover();
    }
    return QListView::viewportEvent(event);
}

// Shows the buttons for the page row at the point. The footer and empty space both count as row
// -1, which hides them.
void SmartThumbnailTableView::updateHover(QPoint viewportPoint) {
    auto* model = qobject_cast<SmartThumbnailListModel*>(this->model());
    const QModelIndex index = indexAt(viewportPoint);
    const int row = index.isValid() && model != nullptr && !model->isFooter(index.row()) ? index.row() : -1;
    if (hoverSuppressed_) {
        // The first move after a scroll fixes the row to stay quiet in. If that is row 5, moves
        // within row 5 return below and a move to row 6 ends the suppression. The start value is
        // -2 because -1 is a real answer here: no page row.
        if (suppressedRow_ == -2) suppressedRow_ = row;
        if (row == suppressedRow_) return;
        hoverSuppressed_ = false;
    }
    if (row < 0) {
        hideHover();
        return;
    }
    // Small moves within a row already showing its buttons need no new placement.
    if (row == hoveredRow_ && hoverCell_->isOverlayShown()) return;
    const auto value = model->objectValue(row);
    if (!value || value->index() < 0) {
        hideHover();
        return;
    }
    hoveredRow_ = row;
    hoverCell_->setObjectValue(value);
    const QRect rowRect = visualRect(index);
    // The image's size is taken in device independent pixels, the unit of the row rectangle: 300
    // pixels at a ratio of 2 count as 150.
    hoverCell_->placeOverRow(rowRect, SmartThumbnailDelegate::thumbnailRect(rowRect, value->image().deviceIndependentSize()));
    hoverCell_->showOverlay();
}

// Dropping the value along with the overlay releases the thumbnail and leaves the buttons nothing
// to act on.
void SmartThumbnailTableView::hideHover() {
    hoveredRow_ = -1;
    if (hoverCell_) {
        hoverCell_->hideOverlay();
        hoverCell_->setObjectValue(nullptr);
    }
}

// Swaps the value behind the buttons after the row's data changed; the overlay keeps its place. If
// the row no longer stands for a page, the buttons go.
void SmartThumbnailTableView::refreshHoverValue() {
    auto* model = qobject_cast<SmartThumbnailListModel*>(this->model());
    if (hoveredRow_ < 0 || model == nullptr) return;
    const auto value = model->objectValue(hoveredRow_);
    if (!value || value->index() < 0) {
        hideHover();
        return;
    }
    hoverCell_->setObjectValue(value);
}

void SmartThumbnailTableView::scrollStarted() {
    hideHover();
    hoverSuppressed_ = true;
    suppressedRow_ = -2;
}

void SmartThumbnailTableView::wheelEvent(QWheelEvent* event) {
    scrollStarted();
    QListView::wheelEvent(event);
}

void SmartThumbnailTableView::keyPressEvent(QKeyEvent* event) {
    // These keys count as a scroll even when the list has no room left to move.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
        scrollStarted();
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// --- drops ---

SmartThumbnailTableView::DropTarget SmartThumbnailTableView::dropTargetAt(QPoint viewportPoint) const {
    const QModelIndex index = indexAt(viewportPoint);
    // A point on no row means the end of the list: with 5 rows the target is before row 5.
    if (!index.isValid()) return {model() ? model()->rowCount() : 0, true};
    const QRect rect = visualRect(index);
    // The bands at a row's top and bottom edges are between rows, as the
    // item views draw their drop indicator.
    const int margin = std::clamp(qRound(rect.height() / 5.5), 2, 12);
    // Example: row 3 is 44 pixels high, from y 0 to 43, so the margin is 8. A y of 0 to 7 means
    // before row 3, 36 to 43 means before row 4, and 8 to 35 means onto row 3. From about 66
    // pixels up the margin stays at 12.
    if (viewportPoint.y() - rect.top() < margin) return {index.row(), true};
    if (rect.bottom() - viewportPoint.y() < margin) return {index.row() + 1, true};
    return {index.row(), false};
}

bool SmartThumbnailTableView::acceptsSource(const QDropEvent* event) const {
    // Rows of this list only: a row number means nothing in another document.
    // The drag's data names its table (the drag manager's source is set only
    // while a drag of this process runs).
    return SmartThumbnailDragData::sourceOf(event->mimeData()) == this &&
           event->mimeData()->hasFormat(SmartThumbnailList::dragDropMimeType());
}

// Only the source is checked on entry; the position is judged at each move.
void SmartThumbnailTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsSource(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SmartThumbnailTableView::dragMoveEvent(QDragMoveEvent* event) {
    const DropTarget target = dropTargetAt(event->position().toPoint());
    const bool valid = acceptsSource(event) && list_ && list_->validateDrop(target.row, target.between);
    const int indicator = valid ? target.row : -1;
    // Repaints only when the marked row changes, not at each pointer move.
    if (indicator != dropIndicatorRow_) {
        dropIndicatorRow_ = indicator;
        viewport()->update();
    }
    if (!valid) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SmartThumbnailTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropIndicatorRow_ = -1;
    viewport()->update();
    QListView::dragLeaveEvent(event);
}

// The line is cleared first, so it goes whether or not the drop is taken. The tests run in order
// and stop at the first failure, so the list gets the data only for a target it has just found
// valid.
void SmartThumbnailTableView::dropEvent(QDropEvent* event) {
    dropIndicatorRow_ = -1;
    viewport()->update();
    const DropTarget target = dropTargetAt(event->position().toPoint());
    if (!acceptsSource(event) || !list_ || !list_->validateDrop(target.row, target.between) ||
        !list_->acceptDrop(event->mimeData(), target.row)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SmartThumbnailTableView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The base class has painted the rows by now, so the line lies on top of them.
    if (dropIndicatorRow_ < 0 || model() == nullptr) return;
    const int rows = model()->rowCount();
    int y = 0;
    // A target equal to the row count has no row of its own, so the line goes to the bottom of the
    // last row.
    if (dropIndicatorRow_ < rows) {
        y = visualRect(model()->index(dropIndicatorRow_, 0)).top();
    } else if (rows > 0) {
        y = visualRect(model()->index(rows - 1, 0)).bottom();
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(12, y + 0.5), QPointF(viewport()->width() - 12, y + 0.5));
}

}  // namespace vellumo
