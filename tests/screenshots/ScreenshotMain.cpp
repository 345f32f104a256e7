// Shows the application's windows in scenes under a real display server and
// saves each as a PNG:  vellumo_screenshots OUTPUT_DIR [SCENE...]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "Scenes.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"

namespace screenshots {

// Runs the registered scenes one after another and saves the widget each returns. Scenes register
// themselves from constructors of global objects in other files, before main starts, so the list
// is a function's static that exists from its first use whatever the order of initialization. Main
// sets up a private environment, then the application, then the defaults, and only then calls the
// scenes, which drive the event loop themselves through the two wait functions.
std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}

// The condition is tested before the clock, so one that already holds returns true at once. Each
// round handles events for up to about 20 ms and sleeps 5 ms, so the limit can be overrun
// slightly.
bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void waitFor(int milliseconds) {
    // The condition never holds, so this handles events for the whole time.
    waitUntil([] { return false; }, milliseconds);
}

}  // namespace screenshots

int main(int argc, char** argv) {
    // Settings and logs of these runs stay out of the user's own.
    QTemporaryDir home;
    // Must happen before QApplication and the defaults are created, as they may look up these
    // folders.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        setenv(variable, (home.path() + "/" + variable).toUtf8().constData(), 1);
    }
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: vellumo_screenshots OUTPUT_DIR [SCENE...]\n");
        return 2;
    }
    const QString output = arguments.front();
    QDir().mkpath(output);
    const QStringList wanted = arguments.mid(1);
    vellumo::UserDefaultsVellumo::setupDefaults();

    int failures = 0;
    for (const auto& scene : screenshots::scenes()) {
        // Names on the command line only filter; the order stays that of registration.
        if (!wanted.isEmpty() && !wanted.contains(scene.name)) continue;
        QWidget* widget = scene.show();
        if (widget == nullptr) {
            std::fprintf(stderr, "%s: could not be set up\n", qPrintable(scene.name));
            ++failures;
            continue;
        }
        const QString file = output + "/" + scene.name + ".png";
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "%s: could not be saved\n", qPrintable(file));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
        // The next scene starts on an empty screen.
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
        screenshots::waitFor(200);
    }
    // The exit code is 0 when all chosen scenes were saved, 1 when some failed, and 2 for missing
    // arguments.
    return failures == 0 ? 0 : 1;
}
