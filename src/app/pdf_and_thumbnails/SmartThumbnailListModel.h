#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <memory>
#include <vector>

namespace vellumo {

class SmartThumbnail;
class SmartThumbnailList;

// The rows of the thumbnail list: one per page and the footer last. The
// count is taken at each reload, as a table view keeps its number of rows
// until it is reloaded. A row's object value is asked of the list when the
// row is first shown after a reload of it, and kept until the next one.
// Main thread only.
class SmartThumbnailListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SmartThumbnailListModel(SmartThumbnailList* list, QObject* parent = nullptr);
    ~SmartThumbnailListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The dragged rows in page order, one decimal number per line; the
    // footer is never among them.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Never: the list moves the pages itself, and the item view would
    // otherwise delete the dragged rows when the drop reports a move.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    // The table whose drags this model's data describes.
    void setDragSource(const QObject* source) { source_ = source; }

    bool isFooter(int row) const { return row == rows_ - 1; }
    // The row's object value; null outside the rows.
    std::shared_ptr<const SmartThumbnail> objectValue(int row) const;
    // Whether the row's object value has been asked for since its last reload.
    bool hasObjectValue(int row) const;

    // The row's object value is asked for again when it is next shown.
    void reloadRow(int row);
    // Takes the row count anew: with the same count every row's data is
    // reloaded; with another the model is reset.
    void reloadData(int rows);

private:
    QPointer<SmartThumbnailList> list_;
    QPointer<const QObject> source_;
    int rows_ = 1;
    mutable std::vector<std::shared_ptr<const SmartThumbnail>> values_;
};

}  // namespace vellumo
