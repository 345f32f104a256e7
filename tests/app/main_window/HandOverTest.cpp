// The single instance: later launches of the real program hand their files
// over and end; the instance's socket is checked, capped and taken over when
// stale.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <thread>
#include <optional>

#include "AppProcess.h"
#include "app/main_window/InstanceServer.h"
#include "app/main_window/SingleInstance.h"
#include "support/LogCapture.h"

namespace {

using testsupport::AppHome;
using testsupport::AppProcess;
using testsupport::spinUntil;
using vellumo::InstanceServer;
using vellumo::LaunchRequest;

// A server of the test's own at the home's socket, recording what arrives.
struct RecordingServer {
    // A constructor cannot use the ASSERT macros, so the result is kept in a field for the test to
    // assert on. The handler holds this object's address, so the object has to stay where it was
    // built.
    explicit RecordingServer(const std::filesystem::path& path) {
        QString error;
        listening = server.listen(path, &error);
        EXPECT_TRUE(listening) << error.toStdString();
        server.setHandler([this](const LaunchRequest& request) { requests.push_back(request); });
    }
    InstanceServer server;
    bool listening = false;
    std::vector<LaunchRequest> requests;
};

// Gets the path from the program's own address code, so the test's server listens where a launch
// with the same home looks. On failure the expectation is recorded and an empty path comes back.
std::filesystem::path preparedSocket(const AppHome& home) {
    QString warning;
    const auto path = vellumo::InstanceAddress::socketPath(std::filesystem::path(home.path("runtime").toStdString()),
                                                           "default", &warning);
    EXPECT_TRUE(path) << warning.toStdString();
    return path.value_or(std::filesystem::path());
}

// Sends raw bytes as a peer would, from a thread of its own while the
// server of this thread answers; the answer line, or empty.
QByteArray sendRaw(const std::filesystem::path& path, const QByteArray& bytes) {
    // Written by the peer thread alone and read here only after the join, so it needs no lock.
    QByteArray answer;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        int error = 0;
        const int socket = vellumo::InstanceClient::connectTo(path, &error);
        if (socket >= 0) {
            (void)::send(socket, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            ::shutdown(socket, SHUT_WR);
            // The sending half is already shut down, which tells the server that no more bytes
            // will come, while the receiving half stays open for the answer. The loop ends when
            // the server closes its end or an error occurs.
            char buffer[256];
            ssize_t n = 0;
            while ((n = ::recv(socket, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, n);
            ::close(socket);
        }
        // Set after a failed connection too, so the wait below ends and the answer is simply
        // empty.
        done = true;
    });
    // Joining at once would block this thread, whose event loop has to run for the server to
    // answer the peer.
    spinUntil([&] { return done.load(); });
    peer.join();
    return answer;
}

}  // namespace

TEST(HandOver, ALaterLaunchSendsAbsoluteAddressesAndEnds) {
    AppHome home;
    RecordingServer instance(preparedSocket(home));
    ASSERT_TRUE(instance.listening);
    QDir(home.path("work")).mkpath("papers");
    QFile pdf(home.path("work/papers/Letter.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    QDir(home.path("elsewhere")).mkpath(".");

    // The launch runs in "elsewhere", so "../work/papers/Letter.pdf" has to come out as
    // work/papers/Letter.pdf. The missing file is handed over like an existing one, and what
    // follows "--" is taken as a file even though it looks like an option.
    AppProcess launch(home, {"--service", "../work/papers/Letter.pdf", "Missing Scan.png", "https://example.org/page?q=1",
                             "--", "--odd-name.pdf"},
                      home.path("elsewhere"));
    // Waits by spinning the event loop, because the server the launch talks to lives in this same
    // thread.
    ASSERT_TRUE(launch.finish());
    EXPECT_EQ(launch.process.exitCode(), 0) << launch.errors().toStdString();
    ASSERT_TRUE(spinUntil([&] { return instance.requests.size() == 1; }));
    const LaunchRequest& request = instance.requests.front();
    EXPECT_TRUE(request.service);
    // The order of the arguments is kept. Paths become encoded file addresses, so the space in
    // "Missing Scan.png" arrives as %20, while the web address passes through unchanged.
    EXPECT_EQ(request.addresses,
              (QStringList{QUrl::fromLocalFile(home.path("work/papers/Letter.pdf")).toString(QUrl::FullyEncoded),
                           QUrl::fromLocalFile(home.path("elsewhere/Missing Scan.png")).toString(QUrl::FullyEncoded),
                           "https://example.org/page?q=1",
                           QUrl::fromLocalFile(home.path("elsewhere/--odd-name.pdf")).toString(QUrl::FullyEncoded)}));
}

TEST(HandOver, AnUnknownOptionEndsTheLaunchWithStatusTwo) {
    AppHome home;
    RecordingServer instance(preparedSocket(home));
    AppProcess launch(home, {"--frobnicate", "a.pdf"});
    ASSERT_TRUE(launch.finish());
    EXPECT_EQ(launch.process.exitCode(), 2);
    EXPECT_TRUE(launch.errors().contains("vellumo: unknown option --frobnicate")) << launch.errors().toStdString();
    // Gives a message that was sent in spite of the error time to arrive; without it the empty
    // list would prove little.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(instance.requests.empty());
}

TEST(HandOver, AnInstanceThatNeverAnswersEndsTheLaunchWithStatusOne) {
    AppHome home;
    const std::filesystem::path path = preparedSocket(home);
    // Listening, but never reading: the launch's message waits in the queue.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the address was zeroed above, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    AppProcess launch(home, {"x.pdf"});
    // The test waits ten seconds longer than the program's own limit, so it is the program that
    // gives up first.
    ASSERT_TRUE(launch.finish(vellumo::InstanceMessage::kTimeoutMilliseconds + 10000));
    EXPECT_EQ(launch.process.exitCode(), 1);
    EXPECT_TRUE(launch.errors().contains("cannot hand over to the running Vellumo: the running instance does not answer"))
        << launch.errors().toStdString();
    ::close(listener);
}

TEST(HandOver, TheSocketOfAKilledInstanceIsTakenOver) {
    AppHome home;
    {
        AppProcess first(home, {});
        ASSERT_TRUE(testsupport::instanceAnswers(home)) << first.errors().toStdString();
        // A killed process cannot clean up after itself, so its socket file stays behind for the
        // second launch to find.
        first.process.kill();
        ASSERT_TRUE(first.finish());
    }
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(home.socketPath())));

    AppProcess second(home, {});
    ASSERT_TRUE(testsupport::instanceAnswers(home)) << second.errors().toStdString();
    EXPECT_TRUE(second.running());
    // Ends with 0 because the second instance took its request over. That the second is still
    // running afterwards shows it was not replaced.
    AppProcess third(home, {"--service"});
    ASSERT_TRUE(third.finish());
    EXPECT_EQ(third.process.exitCode(), 0) << third.errors().toStdString();
    EXPECT_TRUE(second.running());
    second.terminate();
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.process.exitCode(), 0);
    // A normal end takes the socket along.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home.socketPath())));
}

TEST(HandOver, OfTwoLaunchesAtOnceOneListensAndTheOtherHandsOver) {
    AppHome home;
    AppProcess a(home, {});
    AppProcess b(home, {});
    ASSERT_TRUE(spinUntil([&] { return !a.running() || !b.running(); }));
    // Either launch may win the socket. Both references ask the same question: if a still runs, b
    // is the one that ended, otherwise a is. Had both ended, the wait for an answer below would
    // fail.
    AppProcess& ended = a.running() ? b : a;
    AppProcess& instance = a.running() ? a : b;
    EXPECT_EQ(ended.process.exitCode(), 0) << ended.errors().toStdString();
    ASSERT_TRUE(testsupport::instanceAnswers(home));
    EXPECT_TRUE(instance.running());
    instance.terminate();
    ASSERT_TRUE(instance.finish());
}

TEST(HandOver, WithoutAUsableFolderTheProgramRunsAloneAfterOneWarning) {
    struct Case {
        const char* name;
        QString runtime;
    };
    AppHome home;
    // A Unix socket address on Linux has room for 108 bytes, so a folder name of 120 characters is
    // too long by itself, wherever the temporary folder lies.
    const std::vector<Case> cases{
        {"no runtime folder", QString()},
        {"a path too long for a socket", home.path(QString(120, 'r'))},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets a home of its own, so that the log searched below cannot hold the warning
        // of the case before. The outer home only lends the place for the long folder.
        AppHome alone;
        if (testCase.runtime.isEmpty()) {
            // An empty runtime would make AppHome fall back to its own usable folder, so this case
            // needs a value that is set but not absolute.
            alone.runtime = "relative/not/usable";
        } else {
            // The folder really exists, so only the length of its path stands in the way.
            QDir().mkpath(testCase.runtime);
            alone.runtime = testCase.runtime;
        }
        AppProcess app(alone, {});
        // The warning is flushed to the log at once: the delegate exists then.
        ASSERT_TRUE(spinUntil([&] { return alone.log().contains("running without a single instance"); }))
            << app.errors().toStdString();
        EXPECT_EQ(app.errors().count("vellumo: warning: "), 1) << app.errors().toStdString();
        EXPECT_TRUE(app.running());
        app.terminate();
        ASSERT_TRUE(app.finish());
        EXPECT_EQ(app.process.exitCode(), 0);
    }
}

// Bad input gets one warning line each; the server goes on with the next.
TEST(HandOver, MalformedOversizedAndUnfinishedMessagesAreDropped) {
    AppHome home;
    const std::filesystem::path path = preparedSocket(home);
    testsupport::LogCapture log;
    RecordingServer instance(path);
    struct Case {
        const char* name;
        QByteArray bytes;
        // Whether the server is expected to send a refusal back.
        bool answered;
        const char* warning;
    };
    // The control character case has a JSON escape in its bytes, so the line feed appears only
    // once the message is decoded and does not end the line early. The "too long" case has no line
    // end at all: 10 bytes over the limit must be enough for the server to stop reading. The last
    // case stops in mid-message, and the peer's shutdown is what tells the server that nothing
    // follows.
    const std::vector<Case> cases{
        {"not JSON", "hello\n", true, "Dropped a malformed hand-over message: not a message"},
        {"another version", R"({"v":2,"service":false,"addresses":[]})" "\n", true, "not a message of this version"},
        {"a relative path", R"({"v":1,"service":false,"addresses":["papers/x.pdf"]})" "\n", true, "not absolute"},
        {"a control character", "{\"v\":1,\"service\":false,\"addresses\":[\"file:///a\\nb.pdf\"]}\n", true,
         "a control character"},
        {"an address that is no text", R"({"v":1,"service":false,"addresses":[7]})" "\n", true, "no text"},
        {"too long", QByteArray(vellumo::InstanceMessage::kMaxBytes + 10, 'x'), true, "longer than"},
        {"ended before its line", R"({"v":1,)", false, "ended before its message"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Counted afresh for each case, as the capture keeps the earlier warnings: with two
        // before, the wait is for exactly three, and the newest one is then compared.
        const std::size_t warningsBefore = log.messages(vellumo::ZvLogLevel_warning).size();
        const QByteArray answer = sendRaw(path, testCase.bytes);
        if (testCase.answered) {
            QString error;
            EXPECT_FALSE(vellumo::InstanceMessage::answerIsOk(answer.trimmed(), &error)) << answer.toStdString();
        }
        ASSERT_TRUE(spinUntil([&] { return log.messages(vellumo::ZvLogLevel_warning).size() == warningsBefore + 1; }));
        EXPECT_NE(log.messages(vellumo::ZvLogLevel_warning).back().find(testCase.warning), std::string::npos)
            << log.messages(vellumo::ZvLogLevel_warning).back();
    }
    // None of the bad messages may have reached the handler, not even in part.
    EXPECT_TRUE(instance.requests.empty());

    // A good message after all that is taken.
    const QByteArray answer = sendRaw(path, *vellumo::InstanceMessage::encode({false, {"file:///tmp/a.pdf"}}));
    EXPECT_TRUE(vellumo::InstanceMessage::answerIsOk(answer.trimmed()));
    ASSERT_TRUE(spinUntil([&] { return instance.requests.size() == 1; }));
    EXPECT_EQ(instance.requests[0].addresses, QStringList{"file:///tmp/a.pdf"});
}

// As root: the real program run as "nobody" against an instance of root's,
// in a runtime folder that nobody may enter.
TEST(HandOver, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    // The entry lies in static storage of the C library, so another user lookup in this process
    // could overwrite it while the test still uses it.
    const passwd* nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (nobody == nullptr || setpriv.isEmpty()) GTEST_SKIP() << "no user nobody or no setpriv";
    AppHome home;
    // The program itself must be reachable for nobody.
    for (QString folder = QFileInfo(QStringLiteral(VELLUMO_APP_PROGRAM)).absolutePath(); folder != "/";
         folder = QFileInfo(folder).absolutePath()) {
        // Walks from the program's folder up to the root. Each folder needs the search bit for
        // others: one with mode 0750 skips the test, 0751 does not.
        struct stat info {};
        if (::stat(folder.toLocal8Bit().constData(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            GTEST_SKIP() << "the program's folder is closed to other users: " << folder.toStdString();
        }
    }
    ::chmod(home.dir.path().toLocal8Bit().constData(), 0755);
    // The parent comes before "runtime/vellumo", and both are listed because the change of owner
    // does not reach into subfolders.
    for (const char* name : {"config", "data", "state", "cache", "runtime", "runtime/vellumo"}) {
        QDir(home.path(".")).mkpath(name);
        // With mode 0700 only the owner gets in, so the client needs to own its folders. The
        // server runs as root and can still make its socket there.
        ASSERT_EQ(::chown(home.path(name).toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ::chmod(home.path(name).toLocal8Bit().constData(), 0700);
    }
    testsupport::LogCapture log;
    // Connecting needs write permission on the socket file, so the mode is opened to everyone once
    // the server has made it. The refusal then has to come from the server's look at the peer's
    // user, not from the file system.
    RecordingServer instance(home.socketPath());
    ASSERT_TRUE(instance.listening);
    ::chmod(home.socketPath().c_str(), 0666);

    QProcess client;
    client.setProcessEnvironment(home.environment());
    // The client may not be able to enter the folder the test was started in, but the root is open
    // to it.
    client.setWorkingDirectory("/");
    // setpriv replaces itself with the program, so the exit code read below is the program's own.
    // Clearing the groups keeps root's supplementary groups from going along.
    client.start(setpriv, {"--reuid=" + QString::number(nobody->pw_uid), "--regid=" + QString::number(nobody->pw_gid),
                           "--clear-groups", QStringLiteral(VELLUMO_APP_PROGRAM), "/tmp/x.pdf"});
    ASSERT_TRUE(spinUntil([&] { return client.state() == QProcess::NotRunning; }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(client.exitCode(), 1) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(instance.requests.empty());
    const auto warnings = log.messages(vellumo::ZvLogLevel_warning);
    // Fatal, because the next check reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Refused a hand-over from another user (uid " + std::to_string(nobody->pw_uid)),
              std::string::npos)
        << warnings[0];
}
