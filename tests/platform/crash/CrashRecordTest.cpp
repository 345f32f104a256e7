#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "platform/crash/CrashRecorder.h"
#include "platform/crash/EnvelopeReader.h"
#include "platform/crash/SentryClient.h"
#include "support/LocalHttpServer.h"

extern char** environ;

using namespace platform;

namespace {

// Runs the crash child and returns the signal that ended it (0 if none did).
int runChild(const std::string& folder, const std::string& mode) {
    std::string program = CRASH_CHILD_PATH;
    char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

SentryOptions nextStart(const std::string& dsn, const std::string& folder) {
    SentryOptions options;
    options.dsn = dsn;
    options.releaseName = "de.marrowin.Vellumo@1.1+8";  // the new run's release; the report keeps the old one
    options.environment = "linux";
    options.crashRecordFolder = folder;
    options.installCrashHandlers = false;
    return options;
}

}  // namespace

TEST(CrashRecord, AChildThatDiesLeavesARecordThatTheNextStartSends) {
    struct Case {
        const char* mode;
        int signal;
        const char* type;
        const char* value;
        const char* mechanism;
    };
    const Case cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", "Segmentation fault", "signalhandler"},
        {"terminate", SIGABRT, "std::terminate", "nobody catches this", "terminate"},
        {"exception", SIGABRT, "std::terminate", "Uncaught exception std::runtime_error: thrown in an event handler",
         "terminate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testsupport::LocalHttpServer server;
        QTemporaryDir folder;
        const std::string path = folder.path().toStdString();
        const std::string dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(server.port()) + "/42";

        ASSERT_EQ(runChild(path, c.mode), c.signal);
        const auto record = std::filesystem::path(path) / "de.marrowin.Vellumo.crash";
        ASSERT_TRUE(std::filesystem::exists(record));

        {
            SentryClient client(nextStart(dsn, path));
            client.start();
            EXPECT_TRUE(client.crashedLastRun());
            ASSERT_TRUE(server.waitForRequests(1));
            ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
        }
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        auto envelope = testsupport::readEnvelope(requests[0].body);
        const auto* item = envelope.item("event");
        ASSERT_TRUE(item);
        const auto& event = item->payload;
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_FALSE(event.contains("message"));
        EXPECT_EQ(event["release"], "de.marrowin.Vellumo@1.0+7");
        EXPECT_EQ(event["user"]["id"], "child-user");
        const auto& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], c.type);
        EXPECT_EQ(exception["value"], c.value);
        EXPECT_EQ(exception["mechanism"]["type"], c.mechanism);
        EXPECT_EQ(exception["mechanism"]["handled"], false);
        EXPECT_FALSE(std::filesystem::exists(record));

        // Sent once: the start after that is an ordinary one.
        SentryClient later(nextStart(dsn, path));
        later.start();
        EXPECT_FALSE(later.crashedLastRun());
        ASSERT_TRUE(later.flush(std::chrono::seconds(10)));
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST(CrashRecord, AReportThatCannotBeSentWaitsForALaterStart) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    ASSERT_EQ(runChild(path, "segv"), SIGSEGV);
    {
        // Nothing listens on this port.
        SentryClient offline(nextStart("http://0123456789abcdef0123456789abcdef@127.0.0.1:9/42", path));
        offline.start();
        EXPECT_TRUE(offline.crashedLastRun());
        ASSERT_TRUE(offline.flush(std::chrono::seconds(10)));
    }
    testsupport::LocalHttpServer server;
    SentryClient online(nextStart("http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(server.port()) + "/42", path));
    online.start();
    EXPECT_FALSE(online.crashedLastRun());
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(online.flush(std::chrono::seconds(10)));
    auto envelope = testsupport::readEnvelope(server.requests().at(0).body);
    ASSERT_TRUE(envelope.item("event"));
    EXPECT_EQ(envelope.item("event")->payload["exception"]["values"][0]["type"], "SIGSEGV");
}

TEST(CrashRecord, TheSessionOfACrashedRunEndsAsCrashed) {
    testsupport::LocalHttpServer server;
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    ASSERT_EQ(runChild(path, "segv-in-session"), SIGSEGV);
    SentryClient client(nextStart("http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(server.port()) + "/42", path));
    client.start();
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    const testsupport::EnvelopeItem* session = nullptr;
    std::vector<testsupport::Envelope> envelopes;
    for (const auto& request : server.requests()) envelopes.push_back(testsupport::readEnvelope(request.body));
    for (const auto& envelope : envelopes) {
        if (envelope.item("session")) session = envelope.item("session");
    }
    ASSERT_TRUE(session);
    EXPECT_EQ(session->payload["status"], "crashed");
    EXPECT_EQ(session->payload["init"], false);
    EXPECT_EQ(session->payload["errors"], 1);
    EXPECT_EQ(session->payload["did"], "child-user");
    EXPECT_EQ(session->payload["attrs"]["release"], "de.marrowin.Vellumo@1.0+7");
    EXPECT_EQ(session->payload["sid"].get<std::string>().size(), 36u);
}

TEST(CrashRecord, TheRecordIsWrittenFromPreparedFields) {
    QTemporaryDir folder;
    const auto path = std::filesystem::path(folder.path().toStdString()) / "r.crash";
    ASSERT_TRUE(CrashRecorder::install(path, CrashRecorder::fieldsText({{"release", "a@1+2"}, {"user", "u\nx"}})));
    CrashRecorder::writeRecord(SIGBUS, "line one\nline two");
    CrashRecorder::uninstall();
    auto record = CrashRecorder::read(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->signal, SIGBUS);
    EXPECT_EQ(record->name, "SIGBUS");
    EXPECT_EQ(record->description, "line one line two");
    EXPECT_GT(record->time, 1'600'000'000);
    EXPECT_EQ(record->fields["release"], "a@1+2");
    EXPECT_EQ(record->fields["user"], "u x");
    EXPECT_FALSE(CrashRecorder::isInstalled());
}
