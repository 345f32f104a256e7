#pragma once

// Stand-ins for the system's screen capture: a capture tool on PATH and the
// desktop portal's Screenshot on a private session bus.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <string>

#include "support/EventLoop.h"

namespace testsupport {

inline QByteArray capturePng() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(20, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG where a portal would put its capture.
inline QString writeCapture(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("Screenshot from the portal.png"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(capturePng());
    return path;
}

// A capture tool of this name in `folder`, a shell script of builtins only
// (PATH holds nothing else): it appends its arguments to `log`, one a line,
// then, with a `fifo`, waits for a line from it, and with `writes` puts a PNG
// into its last argument.
struct FakeTool {
    QString folder;
    QString log;
    QString fifo;

    FakeTool(const QTemporaryDir& dir, const QString& name, bool writes, bool waits) {
        folder = dir.filePath(QStringLiteral("bin"));
        mkdir(folder.toLocal8Bit().constData(), 0700);
        log = dir.filePath(QStringLiteral("arguments.log"));
        std::string script = "#!/bin/sh\n";
        script += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.toStdString() + "'; target=$a; done\n";
        if (waits) {
            fifo = dir.filePath(QStringLiteral("release"));
            mkfifo(fifo.toLocal8Bit().constData(), 0600);
            script += "read -r line < '" + fifo.toStdString() + "'\n";
        }
        if (writes) {
            std::string escaped;
            char octal[8];
            for (unsigned char byte : capturePng()) {
                std::snprintf(octal, sizeof octal, "\\%03o", byte);
                escaped += octal;
            }
            script += "printf '" + escaped + "' > \"$target\"\n";
        }
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(script.c_str());
        file.close();
        chmod(path.toLocal8Bit().constData(), 0700);
    }

    QStringList arguments() const {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // Lets a waiting tool go on, once it runs (false when it never waited).
    bool release() const {
        int fd = -1;
        spinUntil([&] {
            fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        });
        if (fd < 0) return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return written;
    }
};

// The portal's Screenshot on its own connection to the session bus: it
// answers the request with `response` and a file URI, or leaves the bus.
class FakePortal : public QDBusVirtualObject {
public:
    enum class Behaviour { answer, leave };

    FakePortal(Behaviour behaviour, uint response, QString file)
        : behaviour_(behaviour), response_(response), file_(std::move(file)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {}
    ~FakePortal() override {
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool publish() {
        return bus_.isConnected() &&
               bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this) &&
               bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.portal.Screenshot") ||
            message.member() != QLatin1String("Screenshot") || message.arguments().size() != 2) {
            return false;
        }
        ++calls;
        options = qdbus_cast<QVariantMap>(message.arguments().at(1));
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusConnection bus = connection;
        if (behaviour_ == Behaviour::leave) {
            bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            return true;
        }
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        QVariantMap results;
        if (response_ == 0) results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file_).toString());
        response << response_ << results;
        bus.send(response);
        return true;
    }

    int calls = 0;
    QVariantMap options;

private:
    Behaviour behaviour_;
    uint response_;
    QString file_;
    QDBusConnection bus_;
};

// Whether this process has a session bus of its own (dbus-run-session).
inline bool hasSessionBus() { return QDBusConnection::sessionBus().isConnected(); }

}  // namespace testsupport
