/*
 * Takes the program from its command line to its exit status. run() deals with the modes that need
 * no Qt object, makes the application, parses the arguments and lets SingleInstance pick a role; a
 * request that was handed over, or could not be, ends the process before a delegate exists.
 * Otherwise launch() gives this process's own request to the delegate, and requests from later
 * launches reach the same delegate through the server's handler. Termination signals are turned
 * into a normal quit by way of a socket pair.
 */
#include "app/main_window/AppMain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "app/libs/app/AppMover.h"
#include "app/libs/app_crash/KeshApplication.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_window/AppDelegate.h"
#include "app/preferences/PreferencesWindowController.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "app/main_window/InstanceAddress.h"
#include "app/main_window/LaunchArguments.h"
#include "app/main_window/SingleInstance.h"
#include "platform/core/BundleInfo.h"

#ifdef VELLUMO_HAVE_WEB_ENGINE
#include "platform/web/WebEngine.h"
#endif

namespace vellumo {
namespace {

// The signal handler writes to entry 1 and the event loop watches entry 0. The pair has file scope
// because the handler gets no context argument.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    // The value carries nothing: the arrival of a byte is what wakes the notifier.
    const char byte = 1;
    // Only what is safe in a signal handler: the event loop does the rest.
    (void)!::write(terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the instance socket goes away
// and the settings are written as at a normal quit.
void quitOnTerminationSignals(QCoreApplication& application) {
    // Without the pair no handler is installed, so both signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        char byte = 0;
        (void)!::read(terminationPipe[0], &byte, 1);
        // One signal is enough to quit; bytes of later ones stay unread.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets many system calls that the signal interrupts go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void printLine(std::FILE* stream, const QString& text) {
    std::fputs((text.toLocal8Bit() + "\n").constData(), stream);
    std::fflush(stream);
}

}  // namespace

int AppMain::run(int argc, char** argv) {
    // `--install-copy` (through pkexec) and `--relaunch-after PID` of a moved
    // copy come before any Qt object.
    if (const std::optional<int> status = AppMover::runEarlyMode(argc, argv)) return *status;
#ifdef VELLUMO_HAVE_WEB_ENGINE
    // Our web scheme is accepted only before the application object exists.
    platform::WebEngine::prepare();
#endif
    QCoreApplication::setApplicationName(QStringLiteral("Vellumo"));
    QCoreApplication::setApplicationVersion(QString::fromStdString(platform::mainBundleInfo().shortVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.marrowin.Vellumo"));
    KeshApplication application(argc, argv);
    // Image reading is capped once, before any thread decodes images.
    vellumokit::setImageAllocationLimit();
    // The preferences window, made by its identifier when a command asks for it.
    PreferencesWindowController::registerFactory();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/app/de.marrowin.Vellumo.svg")));

    // mid(1) drops the program's name. The current folder goes along because a request has to hold
    // absolute addresses: InstanceMessage refuses one without a scheme, and a running instance may
    // have another current folder.
    const LaunchArguments::Result arguments = LaunchArguments::parse(application.arguments().mid(1), QDir::currentPath());
    switch (arguments.outcome) {
        case LaunchArguments::Outcome::help:
            std::fputs(LaunchArguments::usage().toLocal8Bit().constData(), stdout);
            return 0;
        case LaunchArguments::Outcome::version:
            printLine(stdout, QStringLiteral("Vellumo %1 (%2)")
                                  .arg(QString::fromStdString(platform::mainBundleInfo().shortVersion),
                                       QString::fromStdString(platform::mainBundleInfo().build)));
            return 0;
        case LaunchArguments::Outcome::usageError:
            printLine(stderr, QStringLiteral("vellumo: ") + arguments.message);
            std::fputs(LaunchArguments::usage().toLocal8Bit().constData(), stderr);
            return 2;
        case LaunchArguments::Outcome::run:
            break;
    }
    const LaunchRequest& request = arguments.request;

    QString warning;
    const auto socketPath = InstanceAddress::socketPath(&warning);
    SingleInstance::Result instance = SingleInstance::start(socketPath, request);
    switch (instance.role) {
        case SingleInstance::Role::handedOver:
            return 0;
        case SingleInstance::Role::failed:
            printLine(stderr, QStringLiteral("vellumo: ") + instance.message);
            return 1;
        case SingleInstance::Role::alone: {
            // A reason from socketPath() comes first, so the line can read "vellumo: warning:
            // XDG_RUNTIME_DIR is not set; " followed by the instance's own message.
            const QString line = warning.isEmpty() ? instance.message : warning + QStringLiteral("; ") + instance.message;
            printLine(stderr, QStringLiteral("vellumo: warning: ") + line);
            break;
        }
        case SingleInstance::Role::instance:
            break;
    }

    AppDelegate delegate;
    if (instance.role == SingleInstance::Role::alone) log().warning(warning.toStdString() + " " + instance.message.toStdString());
    quitOnTerminationSignals(application);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    AppMover::setLaunchAddresses(request.addresses);
    launch(delegate, request);
    // The handler is set after launch(), so this process's own addresses are opened before those
    // of later launches. There may be no server, and then nothing is handed over to this process.
    if (instance.server) {
        instance.server->setHandler([&delegate](const LaunchRequest& handedOver) { delegate.handleLaunchRequest(handedOver); });
    }
    const int status = application.exec();
    // The handler holds a reference to `delegate`, which is destroyed before `instance` because it
    // was declared later. Ending the server here keeps it from calling a delegate that is gone.
    instance.server.reset();
    return status;
}

void AppMain::launch(AppDelegate& delegate, const LaunchRequest& request) {
    delegate.applicationWillFinishLaunching(request.isEmpty());
    if (!request.addresses.isEmpty()) delegate.openURLs(request.addresses);
    if (request.service) delegate.serveClipboard();
    // The zero timer fires only from an event loop, so this step comes after the opening calls
    // above have returned. With the delegate as context, the call is dropped if the delegate no
    // longer exists.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
}

}  // namespace vellumo
