// The application as it starts: the untitled window with its menu bar, the
// Help menu open.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "Scenes.h"
#include "app/main_window/AppDelegate.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

namespace screenshots {
namespace {

QWidget* showShell() {
    // The delegate lives for the rest of the program, as in the application.
    static vellumo::AppDelegate* delegate = new vellumo::AppDelegate(vellumo::AppDelegate::WithoutStartUp{});
    delegate->applicationWillFinishLaunching(true);
    platform::Document* document = platform::DocumentController::shared()->currentDocument();
    if (document == nullptr) {
        const auto documents = platform::DocumentController::shared()->documents();
        if (documents.empty()) return nullptr;
        document = documents.back();
    }
    if (document->windowControllers().empty()) return nullptr;
    platform::Window* window = document->windowControllers().front()->window();
    window->move(40, 30);
    window->raise();
    window->activateWindow();
    waitFor(1500);
    QMenu* help = window->menuBar()->findChild<QMenu*>(QStringLiteral("Help"));
    if (help == nullptr) return nullptr;
    window->menuBar()->setActiveAction(help->menuAction());
    if (!waitUntil([help] { return help->isVisible(); }, 5000)) return nullptr;
    waitFor(800);
    // The open menu is a window of its own: the picture is the screen around both.
    const QRect area = window->frameGeometry().united(help->geometry()).adjusted(-10, -10, 10, 10);
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    help->hide();
    static QLabel* label = new QLabel;
    label->setPixmap(picture);
    label->resize(picture.size());
    return label;
}

const SceneRegistration shell(QStringLiteral("shell"), showShell);

}  // namespace
}  // namespace screenshots
