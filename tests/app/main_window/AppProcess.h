#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>

#include "app/main_window/InstanceAddress.h"
#include "app/main_window/InstanceClient.h"
#include "app/main_window/InstanceMessage.h"
#include "support/EventLoop.h"

namespace testsupport {

// Private XDG folders for runs of the real program; every run with the same
// home shares its settings, logs and instance socket.
struct AppHome {
    AppHome() {
        for (const char* name : {"config", "data", "state", "cache", "runtime"}) QDir(dir.path()).mkpath(name);
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_STATE_HOME", path("state"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", runtime.isEmpty() ? path("runtime") : runtime);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("OMP_THREAD_LIMIT", "1");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("VELLUMO_KEEP_XDG");
        return environment;
    }
    std::filesystem::path socketPath() const {
        return std::filesystem::path((runtime.isEmpty() ? path("runtime") : runtime).toStdString()) / "vellumo" /
               "instance-default.sock";
    }
    QString log() const {
        QFile file(path("state/vellumo/logs/Vellumo.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString settings(const QString& domain) const {
        QFile file(path("config/vellumo/" + domain + ".plist"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The value of a key in a settings file, as its XML element ("<true/>").
    QString settingsValue(const QString& domain, const QString& key) const {
        const QRegularExpression element("<key>" + QRegularExpression::escape(key) + "</key>\\s*(<[^>]*/>|<(\\w+)>[^<]*</\\2>)");
        const QRegularExpressionMatch match = element.match(settings(domain));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    QTemporaryDir dir;
    QString runtime;  // another runtime folder, when set
};

// One run of the real program.
struct AppProcess {
    AppProcess(const AppHome& home, const QStringList& arguments, const QString& workingDirectory = {}) {
        process.setProgram(QStringLiteral(VELLUMO_APP_PROGRAM));
        process.setArguments(arguments);
        process.setProcessEnvironment(home.environment());
        if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
        process.start();
    }
    ~AppProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool running() const { return process.state() == QProcess::Running; }
    // Spins the event loop meanwhile, so a server of the test can answer.
    bool finish(int milliseconds = 15000) {
        return spinUntil([this] { return process.state() == QProcess::NotRunning; }, std::chrono::milliseconds(milliseconds));
    }
    void terminate() { ::kill(pid_t(process.processId()), SIGTERM); }
    QString output() { return QString::fromLocal8Bit(stdoutText += process.readAllStandardOutput()); }
    QString errors() { return QString::fromLocal8Bit(stderrText += process.readAllStandardError()); }

    QProcess process;
    QByteArray stdoutText;
    QByteArray stderrText;
};

// Waits until an instance at the home's socket runs its event loop: an empty
// request (a reopen) is answered only from there.
inline bool instanceAnswers(const AppHome& home, int milliseconds = 15000) {
    return spinUntil(
        [&] {
            int error = 0;
            const int socket = vellumo::InstanceClient::connectTo(home.socketPath(), &error);
            if (socket < 0) return false;
            return vellumo::InstanceClient::deliver(socket, *vellumo::InstanceMessage::encode({}), nullptr);
        },
        std::chrono::milliseconds(milliseconds));
}

// Starts an instance, waits for it and ends it the way the desktop does.
inline void runInstanceOnce(const AppHome& home) {
    AppProcess app(home, {});
    ASSERT_TRUE(instanceAnswers(home)) << app.errors().toStdString();
    app.terminate();
    ASSERT_TRUE(app.finish());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.errors().toStdString();
}

}  // namespace testsupport
