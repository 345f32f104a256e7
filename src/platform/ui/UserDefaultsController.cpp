/*
 * Ties controls to settings keys through one table of bindings. A control's change signal leads to
 * write(), which stores its value; the store's observer leads to showKey(), which updates the
 * controls bound to that key. The showing_ flag separates the two directions, so a value being
 * displayed is not stored again. A binding also holds its observer token, which is returned to the
 * store when the binding ends.
 */
#include "platform/ui/UserDefaultsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <climits>

#include "platform/core/MainQueue.h"

namespace platform {

UserDefaultsController::UserDefaultsController(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

UserDefaultsController::~UserDefaultsController() {
    *alive_ = false;
    // The store's callbacks capture this, so their tokens are returned before the controller's
    // memory goes.
    for (auto& [control, binding] : bindings_) defaults_.removeObserver(binding.token);
}

// In each bind(), add() comes before connect(): add() may call unbind(), which cuts all
// connections from the control to this object and would take a new one with it.
void UserDefaultsController::bind(QCheckBox* box, const std::string& key) {
    add(box, Binding{Kind::check, key});
    connect(box, &QCheckBox::toggled, this, [this, box] { write(box); });
}

void UserDefaultsController::bind(QLineEdit* edit, const std::string& key) {
    add(edit, Binding{Kind::line, key});
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { write(edit); });
}

void UserDefaultsController::bind(QSpinBox* spin, const std::string& key) {
    add(spin, Binding{Kind::spin, key});
    connect(spin, &QSpinBox::valueChanged, this, [this, spin] { write(spin); });
}

void UserDefaultsController::bind(QDoubleSpinBox* spin, const std::string& key) {
    add(spin, Binding{Kind::doubleSpin, key});
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, spin] { write(spin); });
}

void UserDefaultsController::bind(QComboBox* combo, const std::string& key, ComboValue value) {
    add(combo, Binding{Kind::combo, key, value});
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { write(combo); });
    // Typing into an editable combo box can change its text without changing the index, so the
    // text needs a signal of its own.
    if (value == ComboValue::text && combo->isEditable()) {
        connect(combo, &QComboBox::editTextChanged, this, [this, combo] { write(combo); });
    }
}

void UserDefaultsController::add(QWidget* control, Binding binding) {
    if (control == nullptr) return;
    // A control has one binding at a time; binding it again replaces the key, token and
    // connections.
    unbind(control);
    // The callbacks share ownership of the flag, so a refresh still queued when the controller is
    // destroyed can read it, finds false and touches nothing.
    auto alive = alive_;
    binding.token = defaults_.observe(binding.key, [this, alive](const std::string& key) {
        // Captures the key by copy, because a queued refresh runs after the callback's reference
        // may have ended.
        auto refresh = [this, alive, key] {
            if (*alive) showKey(key);
        };
        if (MainQueue::isMainThread()) {
            refresh();
        } else {
            MainQueue::async(refresh);
        }
    });
    // By the time of destroyed() the control's widget part is already gone, so the pointer serves
    // only as a map key and is not dereferenced.
    connect(control, &QObject::destroyed, this, [this, control] {
        auto it = bindings_.find(control);
        if (it == bindings_.end()) return;
        defaults_.removeObserver(it->second.token);
        bindings_.erase(it);
    });
    auto [it, inserted] = bindings_.insert_or_assign(control, std::move(binding));
    show(control, it->second);
}

void UserDefaultsController::unbind(QWidget* control) {
    auto it = bindings_.find(control);
    if (it == bindings_.end()) return;
    defaults_.removeObserver(it->second.token);
    disconnect(control, nullptr, this, nullptr);
    bindings_.erase(it);
}

std::string UserDefaultsController::boundKey(const QWidget* control) const {
    // The cast only matches the map's key type; the control is not modified.
    auto it = bindings_.find(const_cast<QWidget*>(control));
    return it == bindings_.end() ? std::string() : it->second.key;
}

void UserDefaultsController::showKey(const std::string& key) {
    for (auto& [control, binding] : bindings_) {
        if (binding.key == key) show(control, binding);
    }
}

void UserDefaultsController::show(QWidget* control, const Binding& binding) {
    // Showing a value is no change by the user: it is not written back.
    const bool wasShowing = showing_;
    // Setters such as setChecked() emit their change signals before returning, and those reach
    // write(), which returns at once while this is set.
    showing_ = true;
    // The kind was fixed by the bind() overload that took the control, which is what makes the
    // static casts below valid.
    switch (binding.kind) {
    case Kind::check:
        static_cast<QCheckBox*>(control)->setChecked(defaults_.boolForKey(binding.key));
        break;
    case Kind::line: {
        auto* edit = static_cast<QLineEdit*>(control);
        const QString text = QString::fromStdString(defaults_.stringForKey(binding.key).value_or(std::string()));
        // setText() moves the cursor to the end, so an equal text is left alone; otherwise a
        // refresh could disturb the user's typing.
        if (edit->text() != text) edit->setText(text);
        break;
    }
    case Kind::spin:
        // Clamped before the narrowing cast: a stored 3000000000 is shown as at most 2147483647
        // instead of wrapping. The store keeps its own value, as nothing is written back.
        static_cast<QSpinBox*>(control)->setValue(
            static_cast<int>(std::clamp<std::int64_t>(defaults_.integerForKey(binding.key), INT_MIN, INT_MAX)));
        break;
    case Kind::doubleSpin:
        static_cast<QDoubleSpinBox*>(control)->setValue(defaults_.doubleForKey(binding.key));
        break;
    case Kind::combo: {
        auto* combo = static_cast<QComboBox*>(control);
        switch (binding.comboValue) {
        case ComboValue::index: {
            const std::int64_t index = defaults_.integerForKey(binding.key);
            // An index outside the list, such as 5 with three items, clears the selection.
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? static_cast<int>(index) : -1);
            break;
        }
        case ComboValue::text: {
            const QString text = QString::fromStdString(defaults_.stringForKey(binding.key).value_or(std::string()));
            const int index = combo->findText(text);
            // findText() gives -1 for an unknown text. A fixed list then shows no selection, while
            // an editable box shows the text itself.
            if (index >= 0 || !combo->isEditable()) {
                combo->setCurrentIndex(index);
            } else {
                combo->setEditText(text);
            }
            break;
        }
        case ComboValue::data:
            combo->setCurrentIndex(combo->findData(defaults_.objectForKey(binding.key)));
            break;
        }
        break;
    }
    }
    // Restores the earlier state and does not simply clear it, so a nested show() leaves the flag
    // set for the outer one.
    showing_ = wasShowing;
}

void UserDefaultsController::write(QWidget* control) {
    if (showing_) return;
    auto it = bindings_.find(control);
    if (it == bindings_.end()) return;
    const Binding& binding = it->second;
    switch (binding.kind) {
    case Kind::check:
        defaults_.setBool(binding.key, static_cast<QCheckBox*>(control)->isChecked());
        break;
    case Kind::line:
        defaults_.setString(binding.key, static_cast<QLineEdit*>(control)->text().toStdString());
        break;
    case Kind::spin:
        defaults_.setInteger(binding.key, static_cast<QSpinBox*>(control)->value());
        break;
    case Kind::doubleSpin:
        defaults_.setDouble(binding.key, static_cast<QDoubleSpinBox*>(control)->value());
        break;
    case Kind::combo: {
        auto* combo = static_cast<QComboBox*>(control);
        switch (binding.comboValue) {
        case ComboValue::index:
            defaults_.setInteger(binding.key, combo->currentIndex());
            break;
        case ComboValue::text:
            defaults_.setString(binding.key, combo->currentText().toStdString());
            break;
        case ComboValue::data:
            // With nothing selected there is no data, so the stored value stays. Index mode
            // differs: it stores -1.
            if (combo->currentIndex() >= 0) defaults_.setObject(binding.key, combo->currentData());
            break;
        }
        break;
    }
    }
}

}  // namespace platform
