// GoogleTest main for the test programs: gives every program an application
// object (a QApplication when the program links Qt Widgets) and a private set
// of XDG folders, so no test touches the user's files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "platform/core/WorkerPool.h"

#ifdef VELLUMO_TEST_GUI
#include <QApplication>
#endif
#ifdef VELLUMO_TEST_WEB
#include "platform/web/WebEngine.h"
#endif

namespace {
QTemporaryDir* privateHome = nullptr;
}

int main(int argc, char** argv) {
    // Removed by the first exit handler registered, which runs last: the
    // loggers and settings stores still write while later handlers and static
    // objects go away, and that must not leave folders behind.
    // A child run with VELLUMO_KEEP_XDG shares its parent's folders.
    if (std::getenv("VELLUMO_KEEP_XDG") == nullptr) {
        privateHome = new QTemporaryDir();
        std::atexit([] { delete privateHome; });
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            QByteArray path = (privateHome->path() + "/" + variable).toUtf8();
            setenv(variable, path.constData(), 1);
        }
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
#ifdef VELLUMO_TEST_WEB
    platform::WebEngine::prepare();  // before the application object, as in the programs
#endif
#ifdef VELLUMO_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left on the shared pools (a render, a recognition) ends
    // before static objects go away under it.
    for (platform::WorkerPool* pool : {&platform::WorkerPool::shared(), &platform::WorkerPool::background()}) {
        pool->waitUntilIdle(std::chrono::seconds(10), [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
    }
    return result;
}
