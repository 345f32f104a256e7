/*
 * Serves the thumbnail rows to the view and caches one value per row. The number of rows changes
 * only in reloadData, and values_ always has that same length, so a checked row number is a valid
 * index into it. A null entry means the value is still to be fetched from the list; reloads clear
 * entries and signal the change, and the next objectValue call fetches again. Drags leave as row
 * numbers tagged with the source table.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"

#include <QMimeData>
#include <algorithm>

#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailDragData.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"

namespace vellumo {

// One empty entry matches the initial rows_ of 1: before the first reload there is just the
// footer.
SmartThumbnailListModel::SmartThumbnailListModel(SmartThumbnailList* list, QObject* parent)
    : QAbstractListModel(parent), list_(list), values_(1) {}

SmartThumbnailListModel::~SmartThumbnailListModel() = default;

int SmartThumbnailListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant SmartThumbnailListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || isFooter(index.row())) return {};
    // Only the delegate asks for the thumbnail itself (which may queue a
    // render); the text serves accessibility and keyboard search.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::number(index.row() + 1);
    return {};
}

Qt::ItemFlags SmartThumbnailListModel::flags(const QModelIndex& index) const {
    // The invalid index is the root. Qt treats a drop between rows as a drop on their parent, so
    // the root takes drops and the rows do not.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    if (isFooter(index.row())) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList SmartThumbnailListModel::mimeTypes() const { return {SmartThumbnailList::dragDropMimeType()}; }

QMimeData* SmartThumbnailListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < rows_ && !isFooter(index.row())) rows.push_back(index.row());
    }
    // A selection comes in any order: rows 4, 1, 4 leave as "1", "4", one per line.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // With null data the item view starts no drag, as when only the footer is given.
    if (rows.empty()) return nullptr;
    QByteArray text;
    for (int row : rows) text += QByteArray::number(row) + '\n';
    auto* mime = new SmartThumbnailDragData(source_);
    mime->setData(SmartThumbnailList::dragDropMimeType(), text);
    return mime;
}

bool SmartThumbnailListModel::removeRows(int, int, const QModelIndex&) { return false; }

std::shared_ptr<const SmartThumbnail> SmartThumbnailListModel::objectValue(int row) const {
    if (row < 0 || row >= rows_ || !list_) return nullptr;
    auto& value = values_[std::size_t(row)];
    // Fills the cache from a const method, hence the mutable vector. A null answer is not
    // remembered and is asked for again next time.
    if (!value) value = list_->objectValue(row);
    return value;
}

bool SmartThumbnailListModel::hasObjectValue(int row) const {
    return row >= 0 && row < rows_ && values_[std::size_t(row)] != nullptr;
}

void SmartThumbnailListModel::reloadRow(int row) {
    if (row < 0 || row >= rows_) return;
    // Cleared before the signal, because a view may ask for the new value while handling it.
    values_[std::size_t(row)].reset();
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void SmartThumbnailListModel::reloadData(int rows) {
    rows = std::max(rows, 1);
    // With the count unchanged no reset is needed, so the view keeps its selection.
    if (rows == rows_) {
        std::fill(values_.begin(), values_.end(), nullptr);
        emit dataChanged(index(0), index(rows_ - 1));
        return;
    }
    beginResetModel();
    rows_ = rows;
    values_.assign(std::size_t(rows), nullptr);
    endResetModel();
}

}  // namespace vellumo
