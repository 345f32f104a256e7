/*
 * Runs real web views through loading, scripting and printing, and checks which addresses a page
 * may reach. A view reports to its delegate asynchronously; Recorder turns those calls into
 * strings, and the helpers spin the event loop until the first event, a script's answer or a PDF
 * has come. Content views load HTML given to them together with numbered parts, while web views
 * load from a server. Delegate and helpers are used in a fixed order: set the delegate, load,
 * wait, then ask.
 */
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/PopplerTools.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebFrameLoadDelegate.h"
#include "platform/web/WebRequestInterceptor.h"

using platform::WebView;

namespace {

// What the view told its delegate.
struct Recorder : platform::WebFrameLoadDelegate {
    // Each event starts with a word for its kind, so a test can compare the beginning and leave
    // the details open.
    void webViewDidFinishLoad(WebView&) override { events.push_back("finished"); }
    void webViewDidFailLoad(WebView&, const platform::WebError& error) override {
        events.push_back("failed: " + error.description.toStdString());
    }
    void webViewDidFailProvisionalLoad(WebView&, const platform::WebError& error) override {
        events.push_back("provisional: " + error.description.toStdString());
    }
    void webViewDidRefuseAddress(WebView&, const QUrl& address) override {
        events.push_back("refused: " + address.toString().toStdString());
    }
    std::vector<std::string> events;
};

// Serves for the first event after a load. It does not clear the list, so with an event already
// recorded it returns true at once.
bool waitForEvent(Recorder& recorder) {
    return testsupport::spinUntil([&] { return !recorder.events.empty(); }, std::chrono::seconds(20));
}

// Makes the callback look like a plain return value. If no answer comes in time, the result is an
// invalid QVariant, which reads as an empty string or as 0.
QVariant evaluate(WebView& view, const QString& script) {
    QVariant answer;
    bool answered = false;
    view.evaluateScript(script, [&](const QVariant& value) {
        answer = value;
        answered = true;
    });
    testsupport::spinUntil([&] { return answered; });
    return answer;
}

// Waits up to 30 seconds. Without an answer the array stays empty and fails the caller's "%PDF-"
// check.
QByteArray print(WebView& view) {
    QByteArray pdf;
    bool done = false;
    view.printToPDF(WebView::a4Layout(), [&](const QByteArray& bytes) {
        pdf = bytes;
        done = true;
    });
    testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30));
    return pdf;
}

}  // namespace

// First, since everything else stands on it: Chromium prints on the platform
// the tests run on (offscreen in CI, as root there).
TEST(WebView, PrintsAnA4PdfOffscreenWithTheTextOfThePage) {
    // Chromium does not start as root with its sandbox on, so a run as root needs this variable
    // set beforehand.
    if (geteuid() == 0) EXPECT_STREQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    Recorder recorder;
    WebView view(WebView::Source::content, QStringLiteral("print-check"));
    ASSERT_TRUE(view.isValid());
    view.setFrameLoadDelegate(&recorder);
    view.loadHTML("<html><body><h1>Quartz meadow lantern</h1></body></html>");
    ASSERT_TRUE(waitForEvent(recorder));
    ASSERT_EQ(recorder.events.front(), "finished");
    // The view is laid out in the proportions of A4, 210 by 297 mm: 800 × 297 / 210 = 1131.4, cut
    // to 1131.
    EXPECT_EQ(evaluate(view, QStringLiteral("window.innerWidth + 'x' + window.innerHeight")).toString(),
              QStringLiteral("800x1131"));

    QByteArray pdf = print(view);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    std::vector<QSizeF> sizes = testsupport::pdfPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    // A4 in points, 595.3 by 841.9; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(sizes[0].width(), 595, 1);
    EXPECT_NEAR(sizes[0].height(), 842, 1);
    EXPECT_TRUE(testsupport::pdfText(pdf).contains(QStringLiteral("Quartz meadow lantern")));
}

TEST(WebView, OurSchemeServesOnlyThisViewsPartsTypedAsRegistered) {
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=");
    WebView other(WebView::Source::content, QStringLiteral("other-view"));
    Recorder otherRecorder;
    other.setFrameLoadDelegate(&otherRecorder);
    other.loadHTML("<p>other</p>", {platform::WebContentPart{gif, QStringLiteral("image/gif")}});
    // The other view has finished loading and stays alive, so its part exists when the second page
    // asks for it. A refusal is then due to the view asking.
    ASSERT_TRUE(waitForEvent(otherRecorder));

    Recorder recorder;
    WebView view(WebView::Source::content, QStringLiteral("this-view"));
    view.setFrameLoadDelegate(&recorder);
    // The number in part/N is an index into the list passed along: part/0 has bytes, part/1 is
    // listed without any, and part/2 lies past the end.
    view.loadHTML("<img id=own src=\"part/0\"><img id=missing src=\"part/1\"><img id=nodata src=\"part/2\">"
                  "<img id=foreign src=\"vellumo-web://other-view/part/0\">",
                  {platform::WebContentPart{gif, QStringLiteral("image/gif")},
                   platform::WebContentPart{std::nullopt, QStringLiteral("image/gif")}});
    ASSERT_TRUE(waitForEvent(recorder));
    // Images that cannot be loaded do not make the page itself fail.
    EXPECT_EQ(recorder.events.front(), "finished");
    // An image that failed to load has a naturalHeight of 0, which tells it apart from one that
    // was served.
    auto height = [&](const char* id) {
        return evaluate(view, QStringLiteral("document.getElementById('%1').naturalHeight").arg(id)).toInt();
    };
    EXPECT_EQ(height("own"), 1);
    EXPECT_EQ(height("missing"), 0);
    EXPECT_EQ(height("nodata"), 0);
    EXPECT_EQ(height("foreign"), 0);  // another view's part, though registered
}

TEST(WebView, ContentPagesReachOnlyOurSchemeDataAndForLocalFilesFiles) {
    // The asking view is called "abc". allowsFiles opens up file addresses and nothing more: http
    // and ftp stay refused with it. The upper-case address passes because QUrl lower-cases scheme
    // and host.
    struct Case {
        const char* url;
        bool allowsFiles;
        bool allowed;
    } cases[] = {
        {"vellumo-web://abc/part/0", false, true},  {"VELLUMO-WEB://ABC/", false, true},
        {"vellumo-web://other/part/0", false, false}, {"data:image/png;base64,AAAA", false, true},
        {"file:///etc/passwd", false, false},        {"file:///tmp/a.png", true, true},
        {"http://127.0.0.1/x.png", true, false},     {"https://example.com/", false, false},
        {"ftp://example.com/x", true, false},        {"blob:null/1234", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::WebRequestInterceptor::allows(QUrl(QString::fromUtf8(c.url)), QStringLiteral("abc"),
                                                          c.allowsFiles),
                  c.allowed)
            << c.url;
    }
}

TEST(WebView, MainFrameFailuresAreToldApartAndOtherSchemesRefused) {
    testsupport::LocalHttpServer server;
    server.setHandler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/missing") {
            response.status = 404;
            response.set_content("<h1>gone</h1>", "text/html");
        } else if (request.path == "/to-file") {
            // Sends the view from http to a local file, which it must refuse to follow.
            response.status = 302;
            response.set_header("Location", "file:///etc/passwd");
        } else {
            response.set_content("<p>fine</p>", "text/html");
        }
    });
    int closedPort = 0;
    {
        // Takes a port and gives it up again at the end of the block, so that the address used
        // below has nobody listening.
        testsupport::LocalHttpServer closed;
        closedPort = closed.port();
    }
    // An error status is a failed load, since the server did answer; a refused connection fails
    // while still provisional. For the redirect, the address reported is the one that was asked
    // for, not the file it led to.
    struct Case {
        std::string url;
        std::string event;  // how the first delegate call begins
    } cases[] = {
        {server.url("/fine"), "finished"},
        {server.url("/missing"), "failed: HTTP status 404 (http://127.0.0.1:" + std::to_string(server.port()) + "/missing)"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "provisional: net::ERR_CONNECTION_REFUSED"},
        {server.url("/to-file"), "refused: " + server.url("/to-file")},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        // A new view and recorder for every case, so the first event belongs to this load.
        WebView view(WebView::Source::web, QStringLiteral("web-view"));
        platform::WebPreferences preferences;
        preferences.javaScriptEnabled = true;
        view.setPreferences(preferences);
        view.setFrameLoadDelegate(&recorder);
        view.loadURL(QUrl(QString::fromStdString(c.url)));
        ASSERT_TRUE(waitForEvent(recorder)) << c.url;
        // Compares just the beginning, as an event may go on with further detail.
        EXPECT_EQ(recorder.events.front().substr(0, c.event.size()), c.event) << c.url;
    }
}

TEST(WebView, ScriptsOffStillAnswerTheViewsOwnScripts) {
    Recorder recorder;
    WebView view(WebView::Source::content, QStringLiteral("scripts-off"));
    view.setFrameLoadDelegate(&recorder);
    // No preferences are set, so the page's own script must stay off by default. Had it run, the
    // paragraph would read "script ran".
    view.loadHTML("<p id=p>static</p><script>document.getElementById('p').textContent = 'script ran';</script>");
    ASSERT_TRUE(waitForEvent(recorder));
    // Getting "static" back shows both halves: the page's script did not run, and the view's own
    // script did, since without an answer the text would be empty.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("static"));
}
