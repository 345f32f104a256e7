/*
 * Serves a list of QVariants to Qt views as rows and keeps a selection over them. Rows are
 * inserted and removed between the model's begin and end calls, so attached views and the
 * selection follow the shifts. A read in data() goes from the role to its binding, then to the
 * object's value for the key, and last through the named transformer if there is one.
 */
#include "platform/ui/ArrayController.h"

#include "platform/ui/ValueTransformer.h"

namespace platform {

ArrayController::ArrayController(QObject* parent) : QAbstractListModel(parent), selection_(this) {
    connect(&selection_, &QItemSelectionModel::selectionChanged, this, &ArrayController::selectionDidChange);
}

ArrayController::~ArrayController() = default;

void ArrayController::setContent(const QVariantList& objects) {
    beginResetModel();
    objects_ = objects;
    endResetModel();
    // A model reset clears the selection model without a signal from it, so listeners are told
    // here.
    emit selectionDidChange();
}

void ArrayController::addObject(const QVariant& object) {
    const int row = int(objects_.size());
    beginInsertRows({}, row, row);
    objects_.push_back(object);
    endInsertRows();
    // A row's text may depend on the others (names made unique).
    if (row > 0) emit dataChanged(index(0), index(row - 1));
    if (selectsInsertedObjects_) setSelectionIndex(row);
}

void ArrayController::addObjects(const QVariantList& objects) {
    for (const QVariant& object : objects) addObject(object);
}

void ArrayController::removeObject(const QVariant& object) {
    // Runs from the end, so that a removal shifts just the rows already visited: with a, b, a and
    // object a, row 2 goes first, then row 0.
    for (int row = int(objects_.size()) - 1; row >= 0; --row) {
        if (objects_[row] != object) continue;
        beginRemoveRows({}, row, row);
        objects_.removeAt(row);
        endRemoveRows();
    }
    if (!objects_.isEmpty()) emit dataChanged(index(0), index(int(objects_.size()) - 1));
}

void ArrayController::removeObjects(const QVariantList& objects) {
    for (const QVariant& object : objects) removeObject(object);
}

QVariantList ArrayController::selectedObjects() const {
    QVariantList selected;
    for (int row = 0; row < objects_.size(); ++row) {
        // Walking the rows gives the objects in list order, not in the order they were selected.
        if (selection_.isRowSelected(row)) selected.push_back(objects_[row]);
    }
    return selected;
}

void ArrayController::setSelectionIndex(int row) {
    if (row < 0 || row >= objects_.size()) {
        selection_.clearSelection();
        return;
    }
    selection_.select(index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

void ArrayController::bind(int role, const QString& key, const QString& transformerName) {
    bindings_[role] = {key, transformerName};
    if (!objects_.isEmpty()) emit dataChanged(index(0), index(int(objects_.size()) - 1), {role});
}

QVariant ArrayController::valueForKey(const QVariant& object, const QString& key) const {
    // A map without the key gives an invalid QVariant, as does another object when no reader is
    // set.
    if (object.metaType() == QMetaType::fromType<QVariantMap>()) return object.toMap().value(key);
    return keyReader_ ? keyReader_(object, key) : QVariant();
}

int ArrayController::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(objects_.size()); }

QVariant ArrayController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= objects_.size()) return {};
    const auto it = bindings_.find(role);
    if (it == bindings_.end()) return {};
    QVariant value = valueForKey(objects_[index.row()], it->second.key);
    if (!it->second.transformerName.isEmpty()) {
        const auto transformer = ValueTransformer::valueTransformerForName(it->second.transformerName);
        // A name that finds no transformer empties the value instead of showing it untransformed.
        value = transformer ? transformer->transformedValue(value) : QVariant();
    }
    return value;
}

}  // namespace platform
