#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <regex>

#include "platform/core/PlatformLog.h"
#include "platform/crash/SentryClient.h"
#include "platform/crash/SentryDsn.h"
#include "platform/crash/SentryRateLimits.h"
#include "platform/crash/EnvelopeReader.h"
#include "support/LocalHttpServer.h"

using namespace platform;
using nlohmann::json;

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// A clock that tests move by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> millis = std::make_shared<std::atomic<std::int64_t>>(1'766'000'000'000);
    SentryClock function() const {
        auto value = millis;
        return [value] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(value->load())); };
    }
    void advance(std::chrono::milliseconds by) { *millis += by.count(); }
};

struct Fixture {
    testsupport::LocalHttpServer server;
    QTemporaryDir folder;
    ManualClock clock;

    std::string dsn() const { return "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server.port()) + "/42"; }
    SentryOptions options() const {
        SentryOptions options;
        options.dsn = dsn();
        options.releaseName = "de.marrowin.Vellumo@1.0+7";
        options.environment = "linux";
        options.crashRecordFolder = folder.path().toStdString();
        options.installCrashHandlers = false;
        options.clock = clock.function();
        return options;
    }
    std::vector<testsupport::Envelope> envelopes() const {
        std::vector<testsupport::Envelope> result;
        for (const auto& request : server.requests()) result.push_back(testsupport::readEnvelope(request.body));
        return result;
    }
};

SentryEvent errorEvent(const std::string& message) {
    SentryEvent event;
    event.level = SentryLevel::error;
    event.message = message;
    return event;
}

}  // namespace

TEST(SentryDsn, ParsesTheServiceAddress) {
    auto dsn = SentryDsn::parse("https://0123456789abcdef0123456789abcdef@o1.ingest.example.io:8443/sub/path/4507");
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->publicKey, kKey);
    EXPECT_EQ(dsn->projectId, "4507");
    EXPECT_EQ(dsn->envelopeURL(), "https://o1.ingest.example.io:8443/sub/path/api/4507/envelope/");
    EXPECT_EQ(dsn->authHeader("c/1"), "Sentry sentry_version=7, sentry_client=c/1, sentry_key=" + std::string(kKey));

    auto withSecret = SentryDsn::parse("http://pub:sec@localhost/1/");
    ASSERT_TRUE(withSecret);
    EXPECT_EQ(withSecret->envelopeURL(), "http://localhost/api/1/envelope/");
    EXPECT_NE(withSecret->authHeader("c").find("sentry_secret=sec"), std::string::npos);

    for (const char* bad : {"", "not a dsn", "ftp://key@host/1", "https://host/1", "https://key@host/",
                            "https://key@host/abc", "https://key@/1", "https://k ey@host/1", "https://key@host/1?x=1"}) {
        EXPECT_FALSE(SentryDsn::parse(bad)) << bad;
    }
}

TEST(SentryRateLimits, ReadsBothHeaders) {
    using std::chrono::seconds;
    const SentryRateLimits::TimePoint now(seconds(1000));
    struct Case {
        const char* what;
        long status;
        HttpHeaders headers;
        std::vector<std::pair<std::string, int>> expected;  // category -> seconds limited from now (0: not)
    };
    const std::vector<Case> cases = {
        {"429 with seconds", 429, {{"Retry-After", "60"}}, {{"error", 60}, {"session", 60}}},
        {"429 without header", 429, {}, {{"error", 60}}},
        {"429 with a date", 429, {{"Retry-After", "Thu, 01 Jan 1970 00:18:40 GMT"}}, {{"error", 120}}},
        {"429 with an asctime date", 429, {{"Retry-After", "Thu Jan  1 00:18:40 1970"}}, {{"error", 120}}},
        {"429 with no date", 429, {{"Retry-After", "soon"}}, {{"error", 60}}},
        {"Retry-After without 429 is ignored", 503, {{"Retry-After", "60"}}, {{"error", 0}}},
        {"categories", 200, {{"X-Sentry-Rate-Limits", "30:error;default:organization, 90:session:project"}},
         {{"error", 30}, {"default", 30}, {"session", 90}, {"transaction", 0}}},
        {"all categories", 429, {{"X-Sentry-Rate-Limits", "45::organization:quota"}, {"Retry-After", "999"}},
         {{"error", 45}, {"attachment", 45}}},
        {"garbage", 200, {{"X-Sentry-Rate-Limits", "soon:error:x, :error, 10"}}, {{"error", 0}}},
    };
    for (const Case& c : cases) {
        SentryRateLimits limits;
        HttpResponse response;
        response.status = c.status;
        response.headers = c.headers;
        limits.update(response, now);
        for (const auto& [category, limitSeconds] : c.expected) {
            if (limitSeconds == 0) {
                EXPECT_FALSE(limits.isLimited(category, now)) << c.what << " " << category;
            } else {
                EXPECT_TRUE(limits.isLimited(category, now + seconds(limitSeconds - 1))) << c.what << " " << category;
                EXPECT_FALSE(limits.isLimited(category, now + seconds(limitSeconds))) << c.what << " " << category;
            }
        }
    }
}

TEST(SentryClient, SendsAnErrorEventAsAnEnvelope) {
    Fixture f;
    SentryClient client(f.options());
    client.start();
    client.setUser(SentryUser{"user-1"});
    client.configureScope([](SentryScope& scope) { scope.setTags({{"edition", "test"}}); });
    client.addBreadcrumb(SentryBreadcrumb{SentryLevel::warning, "log", "", {{"message", "low disk"}, {"file", "<a.cpp:3>"}}});
    SentryEvent event = errorEvent("Cannot save file");
    event.extra["file"] = "Saver.cpp:88";
    auto id = client.captureEvent(event);
    ASSERT_TRUE(id);
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));

    auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/envelope/");
    EXPECT_EQ(request.header("Content-Type"), "application/x-sentry-envelope");
    const std::string auth = request.header("X-Sentry-Auth");
    EXPECT_TRUE(auth.starts_with("Sentry sentry_version=7, ")) << auth;
    EXPECT_NE(auth.find("sentry_key=" + std::string(kKey)), std::string::npos);
    EXPECT_NE(auth.find("sentry_client=vellumo.sentry/1.0"), std::string::npos);

    auto envelope = testsupport::readEnvelope(request.body);
    ASSERT_TRUE(envelope.wellFormed);
    EXPECT_EQ(envelope.header["event_id"], *id);
    EXPECT_TRUE(envelope.header.contains("sent_at"));
    EXPECT_FALSE(envelope.header.contains("dsn"));  // the key travels in the header only
    ASSERT_EQ(envelope.items.size(), 1u);
    const auto& item = envelope.items[0];
    EXPECT_EQ(item.header["type"], "event");
    EXPECT_EQ(item.header["length"], item.payloadBytes.size());
    const json& payload = item.payload;
    EXPECT_EQ(payload["event_id"], *id);
    EXPECT_TRUE(std::regex_match(id->c_str(), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(payload["timestamp"], "2025-12-17T19:33:20.000Z");
    EXPECT_EQ(payload["platform"], "native");
    EXPECT_EQ(payload["level"], "error");
    EXPECT_EQ(payload["message"]["formatted"], "Cannot save file");
    EXPECT_EQ(payload["release"], "de.marrowin.Vellumo@1.0+7");
    EXPECT_EQ(payload["environment"], "linux");
    EXPECT_EQ(payload["user"], json({{"id", "user-1"}}));
    EXPECT_EQ(payload["tags"], json({{"edition", "test"}}));
    EXPECT_EQ(payload["extra"], json({{"file", "Saver.cpp:88"}}));
    EXPECT_EQ(payload["contexts"]["os"]["name"], "linux");
    EXPECT_EQ(payload["sdk"]["name"], "vellumo.sentry");
    ASSERT_EQ(payload["breadcrumbs"]["values"].size(), 1u);
    const json& crumb = payload["breadcrumbs"]["values"][0];
    EXPECT_EQ(crumb["level"], "warning");
    EXPECT_EQ(crumb["category"], "log");
    EXPECT_EQ(crumb["data"], json({{"message", "low disk"}, {"file", "<a.cpp:3>"}}));
    EXPECT_FALSE(payload.contains("exception"));
}

TEST(SentryClient, TheHookSeesEveryEventAndMayDropIt) {
    Fixture f;
    std::vector<std::string> seen;
    auto options = f.options();
    options.beforeSend = [&](SentryEvent event) -> std::optional<SentryEvent> {
        seen.push_back(event.message.value_or(""));
        if (event.message == "drop me") return std::nullopt;
        event.tags["checked"] = "yes";
        return event;
    };
    SentryClient client(options);
    client.start();
    EXPECT_FALSE(client.captureEvent(errorEvent("drop me")));
    EXPECT_TRUE(client.captureEvent(errorEvent("keep me")));
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    EXPECT_EQ(seen, (std::vector<std::string>{"drop me", "keep me"}));
    auto envelopes = f.envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].items[0].payload["message"]["formatted"], "keep me");
    EXPECT_EQ(envelopes[0].items[0].payload["tags"]["checked"], "yes");
}

TEST(SentryClient, A429WithRetryAfterStopsSendingForThatTime) {
    Fixture f;
    std::atomic<int> answered{0};
    f.server.setHandler([&](const httplib::Request&, httplib::Response& response) {
        if (answered++ == 0) {
            response.status = 429;
            response.set_header("Retry-After", "60");
        }
    });
    int hookCalls = 0;
    auto options = f.options();
    options.beforeSend = [&](SentryEvent event) -> std::optional<SentryEvent> {
        ++hookCalls;
        return event;
    };
    SentryClient client(options);
    client.start();
    ASSERT_TRUE(client.captureEvent(errorEvent("first")));
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    EXPECT_EQ(f.server.requestCount(), 1u);

    f.clock.advance(std::chrono::seconds(30));
    EXPECT_FALSE(client.captureEvent(errorEvent("inside the limit")));
    f.clock.advance(std::chrono::seconds(29));
    EXPECT_FALSE(client.captureEvent(errorEvent("still inside")));
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    EXPECT_EQ(f.server.requestCount(), 1u);
    EXPECT_EQ(hookCalls, 1);  // refused events are not announced

    f.clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(client.captureEvent(errorEvent("after the limit")));
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    auto envelopes = f.envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    EXPECT_EQ(envelopes[1].items[0].payload["message"]["formatted"], "after the limit");
}

TEST(SentryClient, TheQueueIsBounded) {
    Fixture f;
    std::atomic<bool> release{false};
    f.server.setHandler([&](const httplib::Request&, httplib::Response&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    auto options = f.options();
    options.maxQueuedEnvelopes = 2;
    SentryClient client(options);
    client.start();
    ASSERT_TRUE(client.captureEvent(errorEvent("in flight")));
    ASSERT_TRUE(f.server.waitForRequests(1));
    EXPECT_TRUE(client.captureEvent(errorEvent("queued 1")));
    EXPECT_TRUE(client.captureEvent(errorEvent("queued 2")));
    EXPECT_FALSE(client.captureEvent(errorEvent("one too many")));
    release = true;
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    EXPECT_EQ(f.server.requestCount(), 3u);
}

TEST(SentryClient, WithoutAValidDSNNothingIsSentAndNoHookRuns) {
    Fixture f;
    for (std::string dsn : {std::string(), std::string("https://127.0.0.1/nokey")}) {
        auto options = f.options();
        options.dsn = dsn;
        bool hookRan = false;
        options.beforeSend = [&](SentryEvent event) -> std::optional<SentryEvent> {
            hookRan = true;
            return event;
        };
        SentryClient client(options);
        client.start();
        EXPECT_FALSE(client.isEnabled());
        client.addBreadcrumb(SentryBreadcrumb{});
        EXPECT_FALSE(client.captureEvent(errorEvent("nothing")));
        EXPECT_FALSE(client.crashedLastRun());
        EXPECT_FALSE(hookRan);
    }
    EXPECT_EQ(f.server.requestCount(), 0u);
}

TEST(SentryClient, ABetaRunSendsItsSessionStartAndEnd) {
    Fixture f;
    {
        auto options = f.options();
        options.enableAutoSessionTracking = true;
        SentryClient client(options);
        client.start();
        client.setUser(SentryUser{"user-2"});
        ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
        client.captureEvent(errorEvent("one error"));
        f.clock.advance(std::chrono::seconds(5));
    }
    auto envelopes = f.envelopes();
    ASSERT_EQ(envelopes.size(), 3u);
    const auto* start = envelopes[0].item("session");
    const auto* end = envelopes[2].item("session");
    ASSERT_TRUE(start && end);
    EXPECT_EQ(start->payload["init"], true);
    EXPECT_EQ(start->payload["status"], "ok");
    EXPECT_EQ(end->payload["status"], "exited");
    EXPECT_EQ(end->payload["errors"], 1);
    EXPECT_EQ(end->payload["did"], "user-2");
    EXPECT_EQ(end->payload["sid"], start->payload["sid"]);
    EXPECT_DOUBLE_EQ(end->payload["duration"].get<double>(), 5.0);
    EXPECT_EQ(end->payload["attrs"]["release"], "de.marrowin.Vellumo@1.0+7");
}

TEST(SentryClient, ASessionEndedAtQuitIsReportedOnce) {
    Fixture f;
    {
        auto options = f.options();
        options.enableAutoSessionTracking = true;
        SentryClient client(options);
        client.start();
        client.endSession();
        ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
        EXPECT_EQ(f.server.requestCount(), 2u);
    }
    auto envelopes = f.envelopes();
    ASSERT_EQ(envelopes.size(), 2u);  // nothing more when the client goes
    ASSERT_TRUE(envelopes[1].item("session"));
    EXPECT_EQ(envelopes[1].item("session")->payload["status"], "exited");
}

TEST(SentryClient, NoLogLineCarriesTheDSNOrTheKey) {
    Fixture f;
    std::mutex mutex;
    std::vector<std::string> lines;
    setPlatformLogSink([&](std::uint8_t, std::string_view, std::string_view, std::int64_t, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.emplace_back(message);
    });
    f.server.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.status = 429;
        response.set_header("Retry-After", "1");
    });
    {
        auto options = f.options();
        options.debug = true;
        SentryClient client(options);
        client.start();
        client.captureEvent(errorEvent("rate limited"));
        client.flush(std::chrono::seconds(10));
        client.captureEvent(errorEvent("dropped"));
    }
    {
        auto options = f.options();
        options.dsn = "http://" + std::string(kKey) + "@127.0.0.1:9/42";  // nothing listens
        SentryClient client(options);
        client.start();
        client.captureEvent(errorEvent("unreachable"));
        client.flush(std::chrono::seconds(10));
    }
    {
        auto options = f.options();
        options.dsn = "http://" + std::string(kKey) + "@127.0.0.1:9/not-a-project";
        SentryClient client(options);
        client.start();
    }
    setPlatformLogSink(nullptr);
    ASSERT_GE(lines.size(), 3u);  // the lines were seen at all
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find("127.0.0.1:9"), std::string::npos) << line;
    }
}
