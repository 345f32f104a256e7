#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace vellumo {

class SmartThumbnailListModel;

// Paints the thumbnail list's rows: a page row as its thumbnail (or the
// placeholder) with the page number below, highlighted while selected; the
// footer row is left to its own view. Asking a row for its thumbnail is what
// queues its render, so only rows that are painted are rendered.
class SmartThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPageRowHeight = 176;
    static constexpr int kFooterRowHeight = 40;

    explicit SmartThumbnailDelegate(SmartThumbnailListModel* model, QObject* parent = nullptr);
    ~SmartThumbnailDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // From the row alone: sizing a row never asks for its thumbnail.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a thumbnail of this size is drawn within its row.
    static QRect thumbnailRect(const QRect& rowRect, QSizeF imageSize);

private:
    QPointer<SmartThumbnailListModel> model_;
};

}  // namespace vellumo
