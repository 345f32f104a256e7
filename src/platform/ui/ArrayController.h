#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QVariant>
#include <functional>
#include <map>

namespace platform {

// A list of objects for a view: items a list or table shows (its model),
// the selection, and bindings of display roles to the objects' keys,
// optionally through a named value transformer. Objects are QVariants;
// maps answer keys themselves, other objects through the key reader.
// Main thread only.
class ArrayController : public QAbstractListModel {
    Q_OBJECT
public:
    using KeyReader = std::function<QVariant(const QVariant& object, const QString& key)>;

    explicit ArrayController(QObject* parent = nullptr);
    ~ArrayController() override;

    void setContent(const QVariantList& objects);
    const QVariantList& arrangedObjects() const { return objects_; }
    void addObject(const QVariant& object);
    void addObjects(const QVariantList& objects);
    // Removes every equal entry.
    void removeObject(const QVariant& object);
    void removeObjects(const QVariantList& objects);

    // Whether adding an object selects it; on unless switched off.
    void setSelectsInsertedObjects(bool value) { selectsInsertedObjects_ = value; }
    bool selectsInsertedObjects() const { return selectsInsertedObjects_; }
    QItemSelectionModel* selectionModel() { return &selection_; }
    QVariantList selectedObjects() const;
    // Selects the one row; -1 clears the selection.
    void setSelectionIndex(int row);

    void setKeyReader(KeyReader reader) { keyReader_ = std::move(reader); }
    // Shows the object's value for the key in the role, transformed by the
    // transformer registered under the name when one is given.
    void bind(int role, const QString& key, const QString& transformerName = {});
    QVariant valueForKey(const QVariant& object, const QString& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void selectionDidChange();

private:
    struct Binding {
        QString key;
        QString transformerName;
    };
    QVariantList objects_;
    QItemSelectionModel selection_;
    bool selectsInsertedObjects_ = true;
    KeyReader keyReader_;
    std::map<int, Binding> bindings_;
};

}  // namespace platform
