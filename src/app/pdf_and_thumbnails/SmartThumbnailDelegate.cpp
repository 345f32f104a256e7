/*
 * Draws a page row in layers from back to front: selection highlight, soft shadow, image, frame,
 * then the page number. thumbnailRect gives the rectangle that the other layers are placed around,
 * fitted into a row whose fixed height comes from sizeHint. The thumbnail comes from the model at
 * paint time, and nothing is drawn for the footer row or once the model is gone.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"

namespace vellumo {
namespace {

constexpr int kSideMargin = 16;
constexpr int kTopMargin = 10;
constexpr int kLabelHeight = 22;

}  // namespace

SmartThumbnailDelegate::SmartThumbnailDelegate(SmartThumbnailListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

SmartThumbnailDelegate::~SmartThumbnailDelegate() = default;

QSize SmartThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool footer = model_ && model_->isFooter(index.row());
    return {option.rect.width() > 0 ? option.rect.width() : 160, footer ? kFooterRowHeight : kPageRowHeight};
}

QRect SmartThumbnailDelegate::thumbnailRect(const QRect& rowRect, QSizeF imageSize) {
    // In a row of 200 by 176 the box is 200 - 32 = 168 wide and 176 - 10 - 22 - 4 = 140 high. An
    // image of 100 by 200 then becomes 70 by 140 and starts (168 - 70) / 2 = 49 right of the box's
    // left edge.
    const QRect box(rowRect.left() + kSideMargin, rowRect.top() + kTopMargin, rowRect.width() - 2 * kSideMargin,
                    rowRect.height() - kTopMargin - kLabelHeight - 4);
    if (imageSize.isEmpty() || box.isEmpty()) return box;
    QSizeF fitted = imageSize;
    fitted.scale(box.size(), Qt::KeepAspectRatio);
    const QSize size = fitted.toSize();
    return {box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2,
            size.width(), size.height()};
}

void SmartThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    if (!model_ || model_->isFooter(index.row())) return;
    const auto thumbnail = model_->objectValue(index.row());
    // A negative index marks a value without a page, so there is no number to draw.
    if (!thumbnail || thumbnail->index() < 0) return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& image = thumbnail->image();
    const QRect target = thumbnailRect(option.rect, image.deviceIndependentSize());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;

    if (selected) {
        QColor highlight = palette.color(QPalette::Highlight);
        highlight.setAlphaF(0.28);
        painter->setPen(Qt::NoPen);
        painter->setBrush(highlight);
        painter->drawRoundedRect(QRectF(target).adjusted(-7, -7, 7, 7), 6, 6);
    }
    // A soft edge under the page, then the page and its frame.
    for (int step = 3; step >= 1; --step) {
        // The three translucent layers overlap, so the shadow is darkest next to the page. Each is
        // shifted down by one: step 3 reaches 2 above the page and 4 below it.
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 14));
        painter->drawRoundedRect(QRectF(target).adjusted(-step, -step + 1, step, step + 1), step, step);
    }
    painter->drawImage(QRectF(target), image);
    painter->setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inward keeps the one-wide pen on the image's outermost pixels instead of
    // straddling its edge.
    painter->drawRect(QRectF(target).adjusted(0.5, 0.5, -0.5, -0.5));

    // The page number, in a pill while selected.
    const QString label = QString::number(thumbnail->index() + 1);
    QFont font = option.font;
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int labelWidth = metrics.horizontalAdvance(label) + 14;
    // QRect::bottom() is the last row inside the rectangle, so adding 7 leaves six clear rows
    // above the label.
    const QRect labelRect(option.rect.center().x() - labelWidth / 2, target.bottom() + 7, labelWidth,
                          metrics.height() + 2);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(QPalette::Highlight));
        painter->drawRoundedRect(QRectF(labelRect), labelRect.height() / 2.0, labelRect.height() / 2.0);
        painter->setPen(palette.color(QPalette::HighlightedText));
    } else {
        painter->setPen(palette.color(QPalette::Text));
    }
    painter->drawText(labelRect, Qt::AlignCenter, label);
    painter->restore();
}

}  // namespace vellumo
