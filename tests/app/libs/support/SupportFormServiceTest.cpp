/*
 * Sends support requests to a local server and checks both ends: the request as it arrived, and
 * the optional error that send() returns, which is empty on success. The call blocks until the
 * outcome is known, so a handler answers on the server's thread while the test waits. The error's
 * kind tells how far a request got: unavailable for an address refused beforehand, transport when
 * no answer came, serverError for an answer with a status outside the 200s.
 */
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "SupportFixture.h"
#include "platform/core/LocalizedString.h"

using supporttest::Fixture;
using vellumo::SupportAttachment;
using vellumo::SupportFormError;
using vellumo::SupportFormService;

namespace {

using ServiceTest = Fixture;

// Fixes the fields that do not vary. The two spaces after "Hello" are there to show that the body
// is not trimmed.
std::optional<SupportFormError> post(const QUrl& to, const std::vector<SupportAttachment>& attachments = {},
                                     vellumo::SupportMetadata metadata = {}) {
    return SupportFormService::send(to, "ann@example.org", "", "Hello  ", "Vellumo", "support", metadata, attachments);
}

}  // namespace

TEST_F(ServiceTest, TheRequestFieldByField) {
    // One attachment typed by its name, one with an unknown extension, one with a type of its own.
    // The length 3 is needed because the bytes start with a zero, where a plain C string would
    // end.
    std::vector<SupportAttachment> attachments{SupportAttachment("report.log", "line 1\n"),
                                               SupportAttachment("blob.xyz", QByteArray("\x00\x01\xff", 3)),
                                               SupportAttachment("shot.png", "PNG", QString("image/x-own"))};
    ASSERT_FALSE(post(inbox(), attachments, {{"Thread ID", "T1"}, {"App Version", "1.0 (1)"}}).has_value());
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/kanvoy/inbound");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Keeps the keys in the order they were sent; the plain json type would sort them and hide a
    // change of order.
    const auto json = nlohmann::ordered_json::parse(request.body);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"email", "name", "body", "project", "category", "metadata", "attachments"}));
    EXPECT_EQ(json["email"], "ann@example.org");
    EXPECT_EQ(json["name"], "");  // sent empty, not left out
    EXPECT_EQ(json["body"], "Hello  ");  // as typed
    EXPECT_EQ(json["project"], "Vellumo");
    EXPECT_EQ(json["category"], "support");
    // This comparison depends on order too: "App Version" comes first although the call named
    // "Thread ID" first.
    EXPECT_EQ(json["metadata"], (nlohmann::ordered_json{{"App Version", "1.0 (1)"}, {"Thread ID", "T1"}}));
    ASSERT_EQ(json["attachments"].size(), 3u);
    EXPECT_EQ(json["attachments"][0]["filename"], "report.log");
    // Seven bytes make two full groups of three and one byte left over, hence 12 characters ending
    // in "==".
    EXPECT_EQ(json["attachments"][0]["dataUri"], "data:text/plain;base64,bGluZSAxCg==");
    // The bytes 00 01 ff become "AAH/". The slash shows the standard alphabet, not the one for
    // URLs.
    EXPECT_EQ(json["attachments"][1]["dataUri"], "data:application/octet-stream;base64,AAH/");
    EXPECT_EQ(json["attachments"][2]["dataUri"], "data:image/x-own;base64,UE5H");  // the stored type unchanged
}

TEST_F(ServiceTest, EmptyListsAndMapsAreStillSent) {
    ASSERT_FALSE(post(inbox()).has_value());
    const auto json = nlohmann::json::parse(server.requests().at(0).body);
    EXPECT_TRUE(json["metadata"].is_object() && json["metadata"].empty());
    EXPECT_TRUE(json["attachments"].is_array() && json["attachments"].empty());
}

TEST_F(ServiceTest, TheStatusDecides) {
    struct Case {
        int status;
        bool success;
    };
    // Any status from the 200s tried here is a success, and 300 is already an error.
    for (const Case& c : {Case{200, true}, Case{201, true}, Case{204, true}, Case{300, false}, Case{404, false},
                          Case{500, false}, Case{503, false}}) {
        // Replaced in each round. It refers to the round's case, which stays valid because post()
        // returns only after the answer.
        server.setHandler([&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            // The target is the same server, so following it would raise the request count by two.
            if (c.status == 300) response.set_header("Location", server.url("/elsewhere"));
            // The body says false for 200 and 201 as well, so it cannot be what makes them
            // succeed. A 204 has no body.
            if (c.status != 204) response.set_content("{\"ok\":false}", "application/json");  // never read
        });
        const std::size_t before = server.requestCount();
        const auto error = post(inbox());
        EXPECT_EQ(server.requestCount(), before + 1) << c.status;  // a redirect is not followed
        EXPECT_EQ(!error.has_value(), c.success) << c.status;
        if (!error) continue;
        EXPECT_EQ(error->kind(), SupportFormError::Kind::serverError);
        EXPECT_EQ(error->statusCode(), c.status);
        EXPECT_EQ(error->plainDescription(), "serverError(statusCode: " + std::to_string(c.status) + ")");
        EXPECT_EQ(error->localizedDescription(), platform::lcc("support.form.error.server", c.status));
        // Checks the number apart from the translation: the line above would also hold if the text
        // had no place for it.
        EXPECT_TRUE(error->localizedDescription().contains(QString::number(c.status)));
    }
}

TEST_F(ServiceTest, OnlyHttpsGoesOutInThePrograms) {
    // SetUp() has allowed plain http; this brings back the rule the programs run with.
    SupportFormService::setAllowPlainHttpForTesting(false);
    // Plain http is refused even for the local machine, and https alone is not enough: the last
    // address has no host.
    for (const char* address : {"", "http://127.0.0.1:1/x", "ftp://example.org/x", "file:///etc/passwd", "https:///x"}) {
        const auto error = post(QUrl(address));
        ASSERT_TRUE(error.has_value()) << address;
        EXPECT_EQ(error->kind(), SupportFormError::Kind::unavailable) << address;
        EXPECT_EQ(error->localizedDescription(), platform::lc("support.form.error.unavailable"));
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ServiceTest, AClosedPortGivesTheTransportText) {
    QUrl closed;
    {
        // The address is taken while this server runs. The end of the block stops it, which leaves
        // a port where nobody listens.
        testsupport::LocalHttpServer gone;
        closed = QUrl(QString::fromStdString(gone.url("/api/kanvoy/inbound")));
    }
    const auto error = post(closed);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), SupportFormError::Kind::transport);
    EXPECT_FALSE(error->localizedDescription().isEmpty());
    // A transport error shows its plain text to the user, unlike a server error, which has a
    // translated sentence.
    EXPECT_EQ(error->localizedDescription().toStdString(), error->plainDescription());
}

TEST_F(ServiceTest, AStalledInboxEndsAtTheIdleLimit) {
    // Far below the 15 seconds the handler may wait, so the client gives up first. TearDown()
    // restores the usual limit.
    SupportFormService::setIdleTimeoutForTesting(std::chrono::seconds(1));
    testsupport::Gate release;
    server.setHandler([&](const httplib::Request&, httplib::Response& response) {
        release.wait(std::chrono::seconds(15));
        response.status = 200;
    });
    const auto error = post(inbox());
    // Opened only after post() has returned, or the handler would answer with 200 and there would
    // be no timeout.
    release.open();  // lets the server's thread go
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), SupportFormError::Kind::transport);
    EXPECT_FALSE(error->plainDescription().empty());
}

TEST_F(ServiceTest, NamesThatAreNoUtf8StillEncode) {
    // The byte e9 is an accented e in Latin-1, but before a dot it is no valid UTF-8.
    const std::string raw = std::string("caf\xe9.txt");
    const std::string path = folder.path().toStdString() + "/" + raw;
    {
        std::ofstream out(path, std::ios::binary);
        out << "latin-1 name";
    }
    QUrl url;
    url.setScheme("file");
    // The bad byte has to travel as "%E9", since a QString cannot carry it as it is. Tolerant mode
    // reads that as an escape, where the default mode would take the percent sign literally. The
    // slashes of the folder stay unescaped.
    url.setPath(QString::fromLatin1(QByteArray::fromStdString(folder.path().toStdString() + "/").toPercentEncoding("/") +
                                    QByteArray::fromStdString(raw).toPercentEncoding()),
                QUrl::TolerantMode);
    const auto attachment = SupportAttachment::fromURL(url);
    ASSERT_TRUE(attachment.has_value());
    EXPECT_EQ(attachment->data, QByteArray("latin-1 name"));
    // The content is found through the raw name, while the shown name has U+FFFD in place of the
    // one bad byte.
    EXPECT_EQ(attachment->filename, QString("caf\uFFFD.txt"));
    ASSERT_FALSE(post(inbox(), {*attachment}, {{"Hardware", std::string("bad \xff byte")}}).has_value());
    // Parsing is a check in itself, as the parser throws on invalid UTF-8.
    const auto json = nlohmann::json::parse(server.requests().at(0).body);
    EXPECT_EQ(json["attachments"][0]["filename"], "caf\xef\xbf\xbd.txt");
    // Metadata is cleaned in the same way: the byte ff arrives as ef bf bd, which is U+FFFD in
    // UTF-8.
    EXPECT_EQ(json["metadata"]["Hardware"], "bad \xef\xbf\xbd byte");
}
