#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/UserInterfaceItem.h"

namespace platform {

// An object that answers commands known by their selector text ("doOCR:"),
// for the action router. Main thread only.
class Responder {
public:
    using Action = std::function<void(QObject* sender)>;

    Responder() = default;
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    bool respondsToAction(std::string_view selector) const;
    // Runs the command; false when this object does not answer it.
    bool tryToPerform(std::string_view selector, QObject* sender);
    // Whether the item's command can run now. The base enables everything.
    virtual bool validateUserInterfaceItem(const UserInterfaceItem& item);
    // The same for an item of a menu, asked each time its menu opens; the
    // base asks validateUserInterfaceItem(). A menu item's check mark is set
    // here by the responder itself, through item.qaction->setChecked().
    virtual bool validateMenuItem(const UserInterfaceItem& item);

    // Expires when the responder goes, for holders that keep it weakly.
    std::weak_ptr<const void> lifetime() const { return life_; }

protected:
    void addAction(std::string selector, Action action);

private:
    std::map<std::string, Action, std::less<>> actions_;
    std::shared_ptr<const void> life_ = std::make_shared<int>(0);
};

// A responder held weakly: get() gives null once it has gone.
class WeakResponder {
public:
    WeakResponder() = default;
    WeakResponder(Responder* responder)  // NOLINT: implicit on purpose
        : responder_(responder), life_(responder != nullptr ? responder->lifetime() : std::weak_ptr<const void>()) {}
    Responder* get() const { return life_.expired() ? nullptr : responder_; }
    bool references(const Responder* responder) const { return get() != nullptr && responder_ == responder; }

private:
    Responder* responder_ = nullptr;
    std::weak_ptr<const void> life_;
};

}  // namespace platform
