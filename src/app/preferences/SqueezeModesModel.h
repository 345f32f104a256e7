#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <vector>

#include "app/preferences/SqueezeMode.h"

namespace vellumo {

// The squeeze-mode rows as a table of title, dpi and quality, edited in place.
class SqueezeModesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { title = 0, dpi = 1, quality = 2 };

    using Rows = std::vector<std::unique_ptr<SqueezeMode>>;
    explicit SqueezeModesModel(const Rows& rows, QObject* parent = nullptr);

    // The rows changed as a whole.
    void reload();
    void rowAppended();
    void rowRemoved(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const Rows& rows_;
};

}  // namespace vellumo
