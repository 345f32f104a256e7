/*
 * Builds a share menu and, once an entry is triggered, asks the provider for the file and passes
 * it to one of three static services. Mail and the fallback opener start external programs through
 * launch(), opening tries the desktop portal over D-Bus first, and copying fills the clipboard.
 * Program exits and the portal's reply arrive later through the event loop, so the process and
 * watcher objects are children of the application and not of the picker, which goes with its menu.
 */
#include "platform/ui/SharingServicePicker.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "platform/core/LocalizedString.h"
#include "platform/core/PlatformLog.h"
#include "platform/ui/ContextMenu.h"

namespace platform {
namespace {

void warn(const std::string& message) { platformLog(kPlatformLogWarning, "SharingServicePicker: " + message); }

// Runs the program without waiting; a failure to start or an exit status
// other than 0 is logged.
void launch(const QString& program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        warn(program.toStdString() + " is not installed");
        return;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(path);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, program](QProcess::ProcessError error) {
        // After FailedToStart no finished() signal follows, so the process is deleted here. Other
        // errors, such as a crash, are left to the finished() handler, which logs and deletes.
        if (error == QProcess::FailedToStart) {
            warn(program.toStdString() + " did not start: " + process->errorString().toStdString());
            process->deleteLater();
        }
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, program](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             warn(program.toStdString() + " failed with status " + std::to_string(code));
                         }
                         process->deleteLater();
                     });
    process->start();
}

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.OpenURI";

}  // namespace

SharingServicePicker::SharingServicePicker(FileProvider provider, QObject* parent)
    : QObject(parent), provider_(std::move(provider)) {}

// The picker becomes a child of the menu made here and is deleted with it, so it must have been
// created with new and serves one showing.
void SharingServicePicker::showRelativeToPoint(QWidget* view, QPoint point) {
    menu_ = new QMenu(view);
    menu_->setObjectName(QStringLiteral("shareMenu"));
    // The picker goes with its menu.
    setParent(menu_);
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty()) {
        QAction* mail = menu_->addAction(localize(QStringLiteral("Send by E-mail...")));
        mail->setObjectName(QStringLiteral("sendByEmail"));
        connect(mail, &QAction::triggered, this, [this] { choose(&SharingServicePicker::sendByEmail); });
    }
    QAction* open = menu_->addAction(localize(QStringLiteral("Open With...")));
    open->setObjectName(QStringLiteral("openWith"));
    connect(open, &QAction::triggered, this, [this] { choose(&SharingServicePicker::openWith); });
    QAction* copy = menu_->addAction(localize(QStringLiteral("Copy File")));
    copy->setObjectName(QStringLiteral("copyFile"));
    connect(copy, &QAction::triggered, this, [this] { choose(&SharingServicePicker::copyFile); });
    // The menu hides before its chosen action fires. deleteLater() waits for the event loop, so
    // the picker still exists when triggered() reaches it.
    connect(menu_, &QMenu::aboutToHide, menu_, &QObject::deleteLater);
    // Without a view the point is taken as a global position.
    ContextMenu::popUp(menu_, view != nullptr ? view->mapToGlobal(point) : point);
}

void SharingServicePicker::choose(const std::function<void(const QString& file)>& service) {
    std::string error;
    // A missing provider counts as having no file; the warning then carries no reason.
    const auto file = provider_ ? provider_(&error) : std::nullopt;
    if (!file) {
        warn("no file to share: " + error);
        return;
    }
    service(*file);
}

void SharingServicePicker::sendByEmail(const QString& file) {
    // An absolute path does not depend on the program's working directory, and its leading slash
    // keeps a file name such as "-x.pdf" from being read as an option.
    launch(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), QFileInfo(file).absoluteFilePath()});
}

void SharingServicePicker::openWith(const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Both a missing bus and a file that cannot be opened give -1 and lead to xdg-open. O_CLOEXEC
    // keeps the descriptor from leaking into programs started meanwhile.
    const int fd = bus.isConnected() ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        launch(QStringLiteral("xdg-open"), {path});
        return;
    }
    // The portal asks the user for the application and hands it the file
    // through the descriptor, also to sandboxed applications.
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                       QStringLiteral("OpenFile"));
    // The order is fixed by the portal's OpenFile method: parent window, descriptor, options. The
    // "ask" option requests the chooser even where a default application exists.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
         << QVariantMap{{QStringLiteral("ask"), true}};
    ::close(fd);  // the descriptor object holds its own copy
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* done) {
        QDBusPendingReply<QDBusObjectPath> reply = *done;
        done->deleteLater();
        // A successful reply means only that the portal took the request; what the user then picks
        // is not followed.
        if (!reply.isError()) return;
        // Without a portal xdg-open chooses; a portal that fails is logged first.
        const QString name = reply.error().name();
        // These two errors mean that no portal is running, an ordinary setup, so they are not
        // logged.
        if (name != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            name != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            warn("the desktop portal did not open the file: " + reply.error().message().toStdString());
        }
        launch(QStringLiteral("xdg-open"), {path});
    });
}

void SharingServicePicker::copyFile(const QString& file) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    auto* data = new QMimeData;
    data->setUrls({url});
    // What GNOME's and other file managers paste as a copy.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    // The clipboard takes ownership of the data object.
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace platform
