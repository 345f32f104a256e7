#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/HttpClient.h"
#include "support/LocalHttpServer.h"

using platform::HttpClient;
using platform::HttpRequest;

TEST(HttpClient, PostsBodyAndHeadersAndReturnsTheReply) {
    testsupport::LocalHttpServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.status = 201;
        response.set_header("X-Answer", "42");
        response.set_content("created", "text/plain");
    });
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/api/inbound?x=1");
    request.headers = {{"Content-Type", "application/json"}, {"X-Token", "abc"}};
    request.body = R"({"a":1})";
    auto result = HttpClient("TestAgent/1").perform(request);

    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.response->status, 201);
    EXPECT_EQ(result.response->body, "created");
    EXPECT_EQ(result.response->header("x-answer").value_or(""), "42");
    EXPECT_FALSE(result.response->header("X-Missing").has_value());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/inbound");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("X-Token"), "abc");
    EXPECT_EQ(requests[0].header("User-Agent"), "TestAgent/1");
}

TEST(HttpClient, AnyStatusIsAReply) {
    testsupport::LocalHttpServer server;
    for (int status : {200, 204, 302, 404, 429, 500, 503}) {
        server.setHandler([status](const httplib::Request&, httplib::Response& response) { response.status = status; });
        auto result = HttpClient::shared().perform(HttpRequest{.url = server.url("/status")});
        ASSERT_TRUE(result.ok()) << status << ": " << result.error;
        EXPECT_EQ(result.response->status, status);
    }
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
    testsupport::LocalHttpServer server;
    server.setHandler([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/old") {
            response.set_redirect(server.url("/new"));
            response.set_header("X-Hop", "first");
        } else {
            response.set_header("X-Hop", "last");
            response.set_content("here", "text/plain");
        }
    });
    auto plain = HttpClient::shared().perform(HttpRequest{.url = server.url("/old")});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.response->status, 302);

    auto followed = HttpClient::shared().perform(HttpRequest{.url = server.url("/old"), .followRedirects = true});
    ASSERT_TRUE(followed.ok()) << followed.error;
    EXPECT_EQ(followed.response->status, 200);
    EXPECT_EQ(followed.response->body, "here");
    EXPECT_EQ(followed.response->header("X-Hop").value_or(""), "last");
}

TEST(HttpClient, TransportFailuresAreErrorsWithoutReply) {
    int closedPort;
    {
        testsupport::LocalHttpServer server;
        closedPort = server.port();
    }
    struct Case {
        const char* what;
        std::string url;
    };
    for (const Case& c : {Case{"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/"},
                          Case{"other scheme", "file:///etc/hostname"}, Case{"no scheme", "not a url"}}) {
        auto result = HttpClient::shared().perform(HttpRequest{.url = c.url});
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
    }
}

TEST(HttpClient, RepliesOverTheLimitFail) {
    testsupport::LocalHttpServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(4096, 'x'), "text/plain");
    });
    auto small = HttpClient::shared().perform(HttpRequest{.url = server.url("/big"), .maxResponseBytes = 1000});
    EXPECT_FALSE(small.ok());
    EXPECT_NE(small.error.find("larger"), std::string::npos) << small.error;
    auto enough = HttpClient::shared().perform(HttpRequest{.url = server.url("/big"), .maxResponseBytes = 4096});
    ASSERT_TRUE(enough.ok());
    EXPECT_EQ(enough.response->body.size(), 4096u);
}

TEST(HttpClient, AStopRequestCancelsARunningTransfer) {
    testsupport::LocalHttpServer server;
    std::atomic<bool> release{false};
    server.setHandler([&](const httplib::Request&, httplib::Response& response) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content("late", "text/plain");
    });
    std::stop_source stop;
    platform::HttpResult result;
    std::thread client([&] { result = HttpClient::shared().perform(HttpRequest{.url = server.url("/slow")}, stop.get_token()); });
    ASSERT_TRUE(server.waitForRequests(1));
    stop.request_stop();
    client.join();
    release = true;
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.cancelled);
}

TEST(HttpClient, RedactedURLDropsUserInformationAndQuery) {
    struct Case {
        const char* url;
        const char* expected;
    };
    for (const Case& c : {Case{"https://key:secret@example.org:8443/api/1/envelope/?sentry_key=k#f",
                               "https://example.org:8443/api/1/envelope/"},
                          Case{"http://example.org", "http://example.org"},
                          Case{"https://a@b@example.org/x", "https://example.org/x"}}) {
        EXPECT_EQ(HttpClient::redactedURL(c.url), c.expected) << c.url;
    }
}
