/*
 * Presents the tab's SqueezeMode rows to a table view without owning or copying them. Reads go
 * straight to the row objects, and setData() calls their setters, which clamp the value and store
 * it. The model cannot see the vector change, so its owner has to call reload() or rowAppended()
 * after changing it.
 */
#include "app/preferences/SqueezeModesModel.h"

#include "platform/core/LocalizedString.h"

namespace vellumo {

// Only a reference to the vector is kept, so the vector has to outlive the model's use of it.
SqueezeModesModel::SqueezeModesModel(const Rows& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}

void SqueezeModesModel::reload() {
    // A reset makes attached views drop their indexes and selection and read all rows anew.
    beginResetModel();
    endResetModel();
}

void SqueezeModesModel::rowAppended() {
    // The new row is already in rows_ at this point: with four rows, row 3 is reported.
    const int row = static_cast<int>(rows_.size()) - 1;
    beginInsertRows({}, row, row);
    endInsertRows();
}

void SqueezeModesModel::rowRemoved(int row) {
    // The rows are already gone: a reset is the honest report.
    Q_UNUSED(row);
    reload();
}

int SqueezeModesModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SqueezeModesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant SqueezeModesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole) return {};
    const SqueezeMode& mode = *rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole) {
        // Numbers are aligned to the right so that their digits line up; the title keeps the
        // view's default.
        return index.column() == title ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    }
    switch (index.column()) {
    case title:
        // Shown and edited as stored, not translated.
        return mode.title();
    case dpi:
        return mode.dpi();
    case quality:
        return mode.quality();
    default:
        return {};
    }
}

bool SqueezeModesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size())) return false;
    // The setter ends in the tab's updateModes(), which leaves the row objects in place, so this
    // reference stays good.
    SqueezeMode& mode = *rows_[static_cast<std::size_t>(index.row())];
    bool ok = true;
    switch (index.column()) {
    case title:
        mode.setTitle(value.toString());
        break;
    case dpi: {
        const int number = value.toInt(&ok);
        // Text that is no integer is refused before the row is touched. A number out of range is
        // accepted and clamped: 5000 dpi becomes 2400.
        if (!ok) return false;
        mode.setDpi(number);
        break;
    }
    case quality: {
        const int number = value.toInt(&ok);
        if (!ok) return false;
        mode.setQuality(number);
        break;
    }
    default:
        return false;
    }
    // Views read the cell again and so show the clamped value, not the one passed in.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags SqueezeModesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant SqueezeModesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case title:
        return platform::lc(QStringLiteral("Title"));
    case dpi:
        return platform::lc(QStringLiteral("Resolution (dpi)"));
    case quality:
        return platform::lc(QStringLiteral("Quality"));
    default:
        return {};
    }
}

}  // namespace vellumo
