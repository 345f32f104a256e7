/*
 * Gives the window a PreferencesTabs object as its content and registers a factory under
 * kIdentifier, so that the window can be made by name. When the window has loaded, its buttons,
 * title and size are set, the last two from the selected tab.
 */
#include "app/preferences/PreferencesWindowController.h"

#include "app/preferences/PreferencesTabs.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowControllerFactories.h"

namespace vellumo {

PreferencesWindowController::PreferencesWindowController(QObject* parent)
    : platform::WindowController(parent), tabs_(new PreferencesTabs(this)) {
    setContentViewController(tabs_);
}

PreferencesWindowController::~PreferencesWindowController() = default;

void PreferencesWindowController::registerFactory() {
    // The lambda ignores the identifier passed to it, because this factory is registered for a
    // single one.
    platform::WindowControllerFactories::shared().registerFactory(
        QStringLiteral("Preferences"), {QString::fromLatin1(kIdentifier)},
        [](const QString&) -> std::unique_ptr<QObject> { return std::make_unique<PreferencesWindowController>(); });
}

void PreferencesWindowController::windowDidLoad() {
    platform::WindowController::windowDidLoad();
    platform::Window* shown = window();
    // A window of settings: neither minimised nor made full screen.
    shown->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    // The tab shown first decides the first size and title.
    if (platform::TabViewItem* item = tabs_->tabViewItem(tabs_->selectedTabViewItemIndex())) {
        shown->setWindowTitle(item->label());
        // Without a selected tab item both the title and the size stay as the base class left
        // them.
        tabs_->resizeWindowToSelectedTab(item);
    }
}

}  // namespace vellumo
