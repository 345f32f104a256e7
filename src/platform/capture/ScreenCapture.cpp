/*
 * Takes one screenshot at a time and reports the outcome through a completion callback. start()
 * picks the way: the desktop portal over D-Bus when portalAvailable() says so, otherwise the first
 * tool that findTool() finds, run as a child process. Both ways, and the case where neither
 * exists, end in finish(), which alone calls the completion. running_ is the shared guard: an
 * answer that arrives once it is false is dropped. On the portal way the reply to the call only
 * names a request; the picture's location comes in a Response signal, handled by
 * portalResponded().
 */
#include "platform/capture/ScreenCapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace platform {
namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
// The Response signal with the result belongs to this interface, not to the Screenshot one.
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// Asking the bus who can be started is quick; a bus that does not answer
// soon counts as having no portal.
constexpr int kBusQueryTimeout = 2000;

// Each tool in its interactive mode: the user selects a window or an area.
struct ToolCommand {
    const char* program;
    // The target is appended last, so a flag that takes the file name, such as -f or -o, has to
    // end the list.
    QStringList arguments;  // the target follows
};

// The order is the order of preference: findTool() takes the first entry that is installed.
const std::vector<ToolCommand>& toolCommands() {
    static const std::vector<ToolCommand> commands = {
        {"gnome-screenshot", {QStringLiteral("-a"), QStringLiteral("-f")}},
        {"spectacle", {QStringLiteral("-r"), QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-o")}},
        {"maim", {QStringLiteral("-s")}},
        {"scrot", {QStringLiteral("-s")}},
    };
    return commands;
}

// The portal names a request by the caller's unique name and the token.
QString requestPathFor(const QDBusConnection& bus, const QString& token) {
    // Unique names look like ":1.42". Dropping the colon and turning dots into underscores gives
    // "1_42", so the token "abc" leads to a path ending in "request/1_42/abc". Object paths allow
    // neither colons nor dots.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

ScreenCapture::ScreenCapture(QObject* parent) : QObject(parent) {}

ScreenCapture::~ScreenCapture() {
    stopListening();
    if (process_) {
        // Disconnected first, because the wait below can raise the process's finished signal,
        // whose handler would call finish() and with it the completion.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

// True if the portal already runs or if the bus could start it on demand. The queries block the
// calling thread, the second one for at most kBusQueryTimeout milliseconds.
bool ScreenCapture::portalAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    if (bus.interface()->isServiceRegistered(QString::fromLatin1(kPortalService)).value()) return true;
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(list, QDBus::Block, kBusQueryTimeout);
    // A timeout comes back as an error message and so counts as no portal.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().constFirst().toStringList().contains(QString::fromLatin1(kPortalService));
}

std::optional<ScreenCapture::Tool> ScreenCapture::findTool(const QString& target) {
    for (const ToolCommand& command : toolCommands()) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(command.program));
        if (program.isEmpty()) continue;
        // A copy, as the shared table must stay without a target. With only maim installed and the
        // target /tmp/a.png, the arguments become "-s" and "/tmp/a.png".
        QStringList arguments = command.arguments;
        arguments << target;
        return Tool{program, arguments};
    }
    return std::nullopt;
}

bool ScreenCapture::start(const QString& target, Completion completion) {
    if (running_) return false;
    running_ = true;
    target_ = target;
    completion_ = std::move(completion);
    arguments_.clear();
    if (portalAvailable()) {
        startPortal();
        return true;
    }
    if (auto tool = findTool(target)) {
        startTool(*tool);
        return true;
    }
    // Posted to the event loop instead of called here, so that the completion runs after start()
    // has returned. With `this` as context the call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        finish(Status::failed, QStringLiteral("no screenshot portal and none of gnome-screenshot, spectacle, maim, "
                                              "scrot is installed"));
    });
    return true;
}

// --- the desktop portal ---

void ScreenCapture::startPortal() {
    arguments_ = {QStringLiteral("portal"), QStringLiteral("interactive")};
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Id128 writes the UUID as 32 hex digits without braces or hyphens, which an object path would
    // not allow. A fresh token keeps this request's path apart from earlier ones.
    const QString token = QStringLiteral("vellumo") + QUuid::createUuid().toString(QUuid::Id128);
    // Subscribed before the call, so an answer that comes at once is not missed.
    listenForResponse(requestPathFor(bus, token));
    portalWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(kPortalService), bus,
                                             QDBusServiceWatcher::WatchForUnregistration, this);
    // A portal that has left the bus can no longer send its Response; without this the capture
    // would stay running and block every later start().
    connect(portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        finish(Status::cancelled, QStringLiteral("the screenshot portal left the bus"));
    });

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kScreenshotInterface),
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    // The portal builds the request path from this token, which is what makes the path subscribed
    // to above predictable.
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), true);
    options.insert(QStringLiteral("modal"), true);
    call << QString() << options;
    call_ = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(call_, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        // The Response signal may already have ended the capture before this reply is handled.
        if (!running_) return;
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            finish(Status::failed, QStringLiteral("the screenshot portal refused the request: ") + reply.error().message());
            return;
        }
        // Older portals choose the request's path themselves.
        const QString path = reply.value().path();
        if (path != requestPath_) listenForResponse(path);
    });
}

void ScreenCapture::listenForResponse(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // requestPath_ is the path now subscribed to, or empty. The old subscription is undone before
    // the path is overwritten, since the path is needed to undo it.
    if (!requestPath_.isEmpty()) {
        bus.disconnect(QString::fromLatin1(kPortalService), requestPath_, QString::fromLatin1(kRequestInterface),
                       QStringLiteral("Response"), this, SLOT(portalResponded(uint, QVariantMap)));
    }
    requestPath_ = path;
    // The slot is named by its text, so this signature, the ones in the two disconnects and the
    // slot's declaration have to change together.
    bus.connect(QString::fromLatin1(kPortalService), requestPath_, QString::fromLatin1(kRequestInterface),
                QStringLiteral("Response"), this, SLOT(portalResponded(uint, QVariantMap)));
}

// Undoes whatever has been set up, so it also serves the tool way, where there is no subscription
// and no watcher.
void ScreenCapture::stopListening() {
    if (!requestPath_.isEmpty()) {
        QDBusConnection::sessionBus().disconnect(QString::fromLatin1(kPortalService), requestPath_,
                                                 QString::fromLatin1(kRequestInterface), QStringLiteral("Response"),
                                                 this, SLOT(portalResponded(uint, QVariantMap)));
        requestPath_.clear();
    }
    // Later: this may run inside the watcher's own signal.
    if (portalWatcher_) portalWatcher_->deleteLater();
    portalWatcher_.clear();
    if (call_) call_->deleteLater();
}

void ScreenCapture::portalResponded(uint response, const QVariantMap& results) {
    if (!running_) return;
    // The portal answers 0 for success and 1 when the user cancelled; other codes mean that the
    // request ended in some other way.
    if (response == 1) {
        finish(Status::cancelled, QStringLiteral("the capture was cancelled"));
        return;
    }
    if (response != 0) {
        finish(Status::failed, QStringLiteral("the screenshot portal ended the request (%1)").arg(response));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        finish(Status::failed, QStringLiteral("the screenshot portal named no local file"));
        return;
    }
    // The portal keeps its file; ours is a copy in our own folder.
    QFile::remove(target_);
    if (!QFile::copy(uri.toLocalFile(), target_)) {
        finish(Status::failed, QStringLiteral("the portal's capture could not be copied"));
        return;
    }
    finish(Status::captured);
}

// --- a capture tool ---

void ScreenCapture::startTool(const Tool& tool) {
    arguments_ = tool.arguments;
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(tool.program);
    process->setArguments(tool.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process](int, QProcess::ExitStatus) {
        // Deleted later, not here, because this runs inside the process's own signal.
        process->deleteLater();
        // The exit status says nothing useful: the file tells whether there is a capture.
        const QFileInfo written(target_);
        if (written.isFile() && written.size() > 0) {
            finish(Status::captured);
        } else {
            // A user who backs out of the selection leaves no file, so a missing or empty one
            // counts as cancelled, not as failed.
            finish(Status::cancelled, QStringLiteral("the capture tool wrote no file"));
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // After a crash the finished signal still follows and decides by the file. A program that
        // could not start sends no finished signal, so this handler has to end the capture.
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        finish(Status::failed, QStringLiteral("the capture tool could not start: ") + process->errorString());
    });
    process->start();
}

void ScreenCapture::finish(Status status, QString reason) {
    // Several events can end the same capture, such as a Response and the portal leaving the bus;
    // the first one wins.
    if (!running_) return;
    running_ = false;
    stopListening();
    // Moved out and with running_ already false, so the completion may itself call start() for the
    // next capture without its new callback being overwritten here.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    Result result{status, arguments_, std::move(reason)};
    if (completion) completion(result);
}

}  // namespace platform
