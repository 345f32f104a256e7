#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/core/UserDefaults.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace platform {

// Binds controls to keys of a settings store, both ways: a control shows the
// key's value (registered values included) when bound and whenever the value
// changes, also by another process, and a change the user makes in it is
// written at once. Bindings end when their control or the controller goes.
// Main thread only.
class UserDefaultsController : public QObject {
    Q_OBJECT
public:
    explicit UserDefaultsController(UserDefaults& defaults, QObject* parent = nullptr);
    ~UserDefaultsController() override;

    UserDefaults& defaults() const { return defaults_; }

    // How a combo box keeps its choice in the store.
    enum class ComboValue {
        index,  // the item's index, an integer
        text,   // the item's text
        data,   // the item's data
    };

    void bind(QCheckBox* box, const std::string& key);      // Boolean
    void bind(QLineEdit* edit, const std::string& key);     // text
    void bind(QSpinBox* spin, const std::string& key);      // integer
    void bind(QDoubleSpinBox* spin, const std::string& key);  // real
    void bind(QComboBox* combo, const std::string& key, ComboValue value = ComboValue::index);
    void unbind(QWidget* control);

    // The key a control is bound to, or empty.
    std::string boundKey(const QWidget* control) const;

private:
    enum class Kind { check, line, spin, doubleSpin, combo };
    struct Binding {
        Kind kind;
        std::string key;
        ComboValue comboValue = ComboValue::index;
        UserDefaults::Token token = 0;
    };

    void add(QWidget* control, Binding binding);
    void show(QWidget* control, const Binding& binding);
    void showKey(const std::string& key);
    void write(QWidget* control);

    UserDefaults& defaults_;
    std::map<QWidget*, Binding> bindings_;
    bool showing_ = false;
    // Store callbacks may come from another thread; they reach the controls
    // through the main queue only while the controller lives.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace platform
