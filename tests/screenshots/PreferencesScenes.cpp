// The preferences window, one picture per tab: "preferences" shows General
// and saves every tab beside it as preferences-<tab>.png.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "Scenes.h"
#include "app/preferences/PreferencesTabs.h"
#include "app/preferences/PreferencesWindowController.h"
#include "platform/ui/Window.h"

namespace screenshots {
namespace {

bool settled(vellumo::PreferencesTabs* tabs) {
    return waitUntil([tabs] { return tabs->resizeAnimation() == nullptr; }, 5000);
}

QWidget* showPreferences() {
    // Kept for the rest of the program, as the application keeps it.
    static auto* controller = new vellumo::PreferencesWindowController;
    controller->showWindow(nullptr);
    platform::Window* window = controller->window();
    window->move(60, 40);
    vellumo::PreferencesTabs* tabs = controller->tabs();
    const QStringList names{"general", "text-recognition", "squeeze", "actions"};
    // The output folder is the program's first argument.
    const QString output = QCoreApplication::arguments().value(1);
    for (int index = static_cast<int>(tabs->tabViewItems().size()) - 1; index >= 0; --index) {
        tabs->setSelectedTabViewItemIndex(index);
        if (!settled(tabs)) return nullptr;
        waitFor(600);
        if (!output.isEmpty()) {
            window->grab().save(QDir(output).filePath(QStringLiteral("preferences-%1.png").arg(names.value(index))));
        }
    }
    return window;
}

const SceneRegistration preferences(QStringLiteral("preferences"), showPreferences);

}  // namespace
}  // namespace screenshots
