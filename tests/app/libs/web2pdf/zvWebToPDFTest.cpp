/*
 * Runs web-to-PDF conversions, most of them against a local HTTP server, and judges them by the
 * PDF, the logged lines and the requests the server received. The usual path is to start a
 * LogCapture, make a converter, pass a load action to convert() and read the PDF back as text,
 * page sizes or an image. A log has to be captured before the step whose lines are checked. Two
 * tests skip loading and call the image check and the finishing step directly, and the last two
 * call performSync() themselves, from worker threads and from the main thread.
 */
#include "app/libs/web2pdf/zvWebToPDF.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "ConvertHelpers.h"
#include "platform/core/UserDefaults.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/PopplerTools.h"

using vellumo::zvWebToPDF;
using web2pdftest::convert;

namespace {

// Matches any part of a message, so a caller can give just the fixed beginning of a line whose end
// varies.
bool logged(const testsupport::LogCapture& log, const std::string& part) {
    for (const auto& line : log.lines()) {
        if (line.message.find(part) != std::string::npos) return true;
    }
    return false;
}

// rfind with position 0 can match only at the start of the message, so this keeps the converter's
// own lines. They stay in logged order, which lets tests compare positions and counts undisturbed
// by other logging.
std::vector<std::string> converterLines(const testsupport::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (line.message.rfind("zvWebToPDF: ", 0) == 0) lines.push_back(line.message);
    }
    return lines;
}

// Holds requests of the server until released, like a server that never answers.
struct Stall {
    // Atomic because the test sets it while wait() reads it in a request handler on a server
    // thread.
    std::atomic<bool> released{false};
    // Polls every 20 ms. The limit ends the handler even when nothing ever sets released.
    void wait(std::chrono::seconds most) {
        auto end = std::chrono::steady_clock::now() + most;
        while (!released && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

}  // namespace

TEST(zvWebToPDF, AnHTMLTextGivesOneA4PageWithItsWords) {
    zvWebToPDF converter;
    auto result = convert(converter, zvWebToPDF::loadHTMLStringAction(u"<h1>Marmalade orbit velvet</h1>"_qs));
    ASSERT_TRUE(result.pdf.has_value());
    std::vector<QSizeF> sizes = testsupport::pdfPageSizes(*result.pdf);
    ASSERT_EQ(sizes.size(), 1u);
    // A4 is 210 by 297 mm, which is 595.28 by 841.89 points, hence the tolerance of 1.
    EXPECT_NEAR(sizes[0].width(), 595, 1);
    EXPECT_NEAR(sizes[0].height(), 842, 1);
    EXPECT_TRUE(testsupport::pdfText(*result.pdf).contains(u"Marmalade orbit velvet"_qs));
    // The web view must be gone by the time the result is handed back, not only when the converter
    // is destroyed.
    EXPECT_FALSE(converter.hasWebView());
}

TEST(zvWebToPDF, ThreeMegabytesOfPastedHTMLConvert) {
    // The 3,145,728 filler characters sit inside an HTML comment, so they add size but neither
    // text nor pages. The closing paragraph comes after them, so finding it shows that the input
    // was not cut short.
    QString html = u"<p>Beginning marker paragraph</p><!--"_qs + QString(3 * 1024 * 1024, u'x') + u"--><p>Closing marker</p>"_qs;
    zvWebToPDF converter;
    auto result = convert(converter, zvWebToPDF::loadHTMLStringAction(html));
    ASSERT_TRUE(result.pdf.has_value());
    QString text = testsupport::pdfText(*result.pdf);
    EXPECT_TRUE(text.contains(u"Beginning marker paragraph"_qs));
    EXPECT_TRUE(text.contains(u"Closing marker"_qs));
}

TEST(zvWebToPDF, BackgroundsArePrintedUnlessEmailNoBackground) {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    for (bool noBackground : {false, true}) {
        // The defaults object is shared, so the value is set before the converter exists and
        // removed after the loop to keep it from reaching other tests.
        defaults.setBool("EmailNoBackground", noBackground);
        zvWebToPDF converter;
        auto result = convert(converter, zvWebToPDF::loadDataAction("<body style=\"background:#ff0000\"><p>red</p></body>"));
        ASSERT_TRUE(result.pdf.has_value());
        QImage page = testsupport::pdfPageImage(*result.pdf, 30);
        ASSERT_FALSE(page.isNull());
        // The single short paragraph is at the top of the page, so the middle pixel shows the
        // background alone.
        QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
        if (noBackground) {
            EXPECT_EQ(middle, QColor(Qt::white)) << middle.name().toStdString();
        } else {
            EXPECT_EQ(middle, QColor(Qt::red)) << middle.name().toStdString();
        }
    }
    defaults.removeObject("EmailNoBackground");
}

TEST(zvWebToPDF, APageIsPrintedAfterBothOfItsDelayedImages) {
    testsupport::LocalHttpServer server;
    server.setHandler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/page") {
            // Added after the load, so the check sees them arrive one by one.
            response.set_content(
                "<p>Gallery</p><script>window.addEventListener('load', function() {"
                "  for (var name of ['/slow.png', '/slower.png']) {"
                "    var image = document.createElement('img'); image.src = location.origin + name;"
                "    document.body.appendChild(image); } });</script>",
                "text/html");
            return;
        }
        // Browsers ask for this icon on their own. It is answered at once and left out of the list
        // of image requests below.
        if (request.path == "/favicon.ico") {
            response.status = 404;
            return;
        }
        // The images finish about 1100 ms apart. In that gap one of two is loaded, the state that
        // the "Images loaded 1/2" line needs.
        std::this_thread::sleep_for(std::chrono::milliseconds(request.path == "/slow.png" ? 200 : 1300));
        response.set_content(std::string(kPng.constData(), kPng.size()), "image/png");
    });
    testsupport::LogCapture log;
    zvWebToPDF converter;
    auto result = convert(converter, zvWebToPDF::loadURLAction(QUrl(QString::fromStdString(server.url("/page")))));
    ASSERT_TRUE(result.pdf.has_value());
    std::vector<std::string> lines = converterLines(log);
    // Gives the index of the first equal line, or lines.size() if there is none. A missing last
    // line would therefore still pass the "less than" before it, which is why the third check
    // compares with the size: together the three show that all the lines exist and are in order.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("zvWebToPDF: Page finished loading"), at("zvWebToPDF: Images loaded 1/2"));
    EXPECT_LT(at("zvWebToPDF: Images loaded 1/2"), at("zvWebToPDF: All 2 images loaded"));
    EXPECT_LT(at("zvWebToPDF: All 2 images loaded"), static_cast<long>(lines.size()));
    std::vector<std::string> images;
    for (const auto& request : server.requests()) {
        if (request.path != "/page" && request.path != "/favicon.ico") images.push_back(request.path);
    }
    // Compares the whole list, so an image requested twice fails as well as one never requested.
    EXPECT_EQ(images, (std::vector<std::string>{"/slow.png", "/slower.png"}));
}

TEST(zvWebToPDF, AnImageThatNeverAnswersEndsInTheRealTenSecondTimeOutWithAPDF) {
    testsupport::LocalHttpServer server;
    Stall stall;
    const int port = server.port();
    server.setHandler([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/page") {
            response.set_content("<p>Waiting page</p><img src=\"" + std::string("http://127.0.0.1:") +
                                     std::to_string(port) + "/never.png\">",
                                 "text/html");
            return;
        }
        // Longer than the converter's 10 seconds, so its time-out ends the wait and not an answer
        // from the server.
        stall.wait(std::chrono::seconds(30));
    });
    testsupport::LogCapture log;
    zvWebToPDF converter;
    auto result = convert(converter, zvWebToPDF::loadURLAction(QUrl(QString::fromStdString(server.url("/page")))));
    // Ends the handler's wait, which could otherwise go on for the rest of its 30 seconds.
    stall.released = true;
    ASSERT_TRUE(result.pdf.has_value());
    EXPECT_TRUE(logged(log, "zvWebToPDF: Timeout reached after 10.0 seconds"));
    EXPECT_TRUE(testsupport::pdfText(*result.pdf).contains(u"Waiting page"_qs));
}

TEST(zvWebToPDF, FailedLoadsAndRefusedAddressesGiveNoPDF) {
    testsupport::LocalHttpServer server;
    server.setHandler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/missing") {
            response.status = 404;
            response.set_content("<h1>Not here</h1>", "text/html");
        } else {
            // Every path but /missing is redirected from http to a local file, a step the
            // converter has to refuse even though the first address was acceptable.
            response.status = 302;
            response.set_header("Location", "file:///etc/hostname");
        }
    });
    // The inner scope ends the second server and leaves only its port number, on which a
    // connection is then refused.
    int closedPort = 0;
    {
        testsupport::LocalHttpServer closed;
        closedPort = closed.port();
    }
    // The warning is the text expected in the log. For the 404 case it holds the address without
    // its query: "/missing?key=secret" is logged as "/missing".
    struct Case {
        std::string url;
        std::string warning;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "zvWebToPDF: Provisional load failed: net::ERR_CONNECTION_REFUSED"},
        {server.url("/missing?key=secret"), "zvWebToPDF: Load failed: HTTP status 404 (" + server.url("/missing") + ")"},
        {"ftp://127.0.0.1/file.html", "zvWebToPDF: Refused address ftp://127.0.0.1/file.html"},
        {"javascript:alert(1)", "zvWebToPDF: Refused address javascript:alert(1)"},
        {server.url("/redirect"), "zvWebToPDF: Refused address " + server.url("/redirect")},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        zvWebToPDF converter;
        auto result = convert(converter, zvWebToPDF::loadURLAction(QUrl(QString::fromStdString(c.url))));
        EXPECT_FALSE(result.pdf.has_value()) << c.url;
        // On failure the last converter line is printed, to show what was logged instead.
        EXPECT_TRUE(logged(log, c.warning)) << c.url << "\n" << (converterLines(log).empty() ? "" : converterLines(log).back());
        // Checked for all cases, though only the 404 address carries the word: the query must not
        // reach any log line.
        EXPECT_FALSE(logged(log, "secret")) << c.url;
        // At once, not by a time-out.
        EXPECT_FALSE(logged(log, "zvWebToPDF: Timeout reached")) << c.url;
        EXPECT_FALSE(converter.hasWebView());
    }
}

TEST(zvWebToPDF, ScriptsRunOnlyInPagesOfTheWeb) {
    // The static paragraph shows that the page was printed at all, and the filled one that its
    // script ran. Without the first, an empty PDF would look like a blocked script.
    const char* page = "<p>Static words</p><p id=out></p>"
                       "<script>document.getElementById('out').textContent = 'Injected by script';</script>";
    testsupport::LocalHttpServer server;
    server.setHandler([&](const httplib::Request&, httplib::Response& response) { response.set_content(page, "text/html"); });
    QTemporaryDir folder;
    const QString file = folder.filePath(u"page.html"_qs);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(page);
    // Closing flushes the bytes to disk before the converter opens the file.
    out.close();
    struct Case {
        const char* name;
        zvWebToPDF::LoadAction action;
        bool scriptRuns;
    } cases[] = {
        {"pasted HTML", zvWebToPDF::loadHTMLStringAction(QString::fromUtf8(page)), false},
        {"HTML data", zvWebToPDF::loadDataAction(page), false},
        {"local file", zvWebToPDF::loadURLAction(QUrl::fromLocalFile(file)), false},
        {"http page", zvWebToPDF::loadURLAction(QUrl(QString::fromStdString(server.url("/")))), true},
    };
    for (const Case& c : cases) {
        zvWebToPDF converter;
        auto result = convert(converter, c.action);
        ASSERT_TRUE(result.pdf.has_value()) << c.name;
        QString text = testsupport::pdfText(*result.pdf);
        EXPECT_TRUE(text.contains(u"Static words"_qs)) << c.name;
        // Compares both ways: the text must appear for the http page and must be absent for the
        // other three.
        EXPECT_EQ(text.contains(u"Injected by script"_qs), c.scriptRuns) << c.name;
    }
}

TEST(zvWebToPDF, ContentMakesNoRemoteRequestAndDoesNotWaitForBlockedImages) {
    testsupport::LocalHttpServer server;
    // Any request would be answered and counted, so a count of 0 means that none was sent, not
    // that one failed.
    server.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kPng.constData(), kPng.size()), "image/png");
    });
    // Has an image and a stylesheet, so two kinds of subresource are covered.
    const QString html = u"<p>Newsletter</p><img src=\""_qs + QString::fromStdString(server.url("/track.png")) +
                         u"\"><link rel=stylesheet href=\""_qs + QString::fromStdString(server.url("/style.css")) + u"\">"_qs;
    testsupport::LogCapture log;
    zvWebToPDF converter;
    auto result = convert(converter, zvWebToPDF::loadHTMLStringAction(html));
    ASSERT_TRUE(result.pdf.has_value());
    EXPECT_EQ(server.requestCount(), 0u);
    // Blocked images are not waited for: no time-out ends the conversion.
    EXPECT_FALSE(logged(log, "zvWebToPDF: Timeout reached"));
}

TEST(zvWebToPDF, TheImageCheckAnswerIsParsedAndDecides) {
    // An answer is "total:loaded", so "3:2" means 2 of 3 images. It finishes the conversion when
    // both numbers are equal, which includes "0:0" for a page without images. Empty parts are
    // skipped, so "3::2" reads like "3:2", while one number, three numbers, letters or a negative
    // number give no value.
    struct Case {
        const char* answer;
        std::optional<std::pair<long long, long long>> parsed;
        bool finishes;
    } cases[] = {
        {"3:2", std::make_pair(3LL, 2LL), false}, {"0:0", std::make_pair(0LL, 0LL), true},
        {"3:3", std::make_pair(3LL, 3LL), true},  {"3::2", std::make_pair(3LL, 2LL), false},
        {"", std::nullopt, false},                {"3", std::nullopt, false},
        {"1:2:3", std::nullopt, false},           {"a:b", std::nullopt, false},
        {"-1:0", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvWebToPDF::parseImageState(QString::fromUtf8(c.answer)), c.parsed) << c.answer;
        testsupport::LogCapture log;
        zvWebToPDF converter;
        // Called on a fresh converter with no page loaded, so the answer alone decides whether it
        // finishes.
        converter.handleImageCheckAnswer(QString::fromUtf8(c.answer));
        EXPECT_EQ(converter.isFinished(), c.finishes) << c.answer;
        // An answer that cannot be read only logs this line and leaves the conversion open for a
        // later check.
        EXPECT_EQ(logged(log, "zvWebToPDF: Could not check images, will finish on next check"), !c.parsed) << c.answer;
        if (c.parsed) {
            // The log shows loaded before total, the reverse of the answer: "3:2" becomes "2/3".
            EXPECT_TRUE(logged(log, "zvWebToPDF: Images loaded " + std::to_string(c.parsed->second) + "/" +
                                        std::to_string(c.parsed->first)));
        }
    }
    zvWebToPDF converter;
    testsupport::LogCapture log;
    converter.handleImageCheckAnswer(QVariant(42));  // not a text
    EXPECT_TRUE(logged(log, "zvWebToPDF: Could not check images, will finish on next check"));
}

TEST(zvWebToPDF, ASecondExtractPDFAndFinishOnlyLogsItsLine) {
    zvWebToPDF converter;
    // Without a loaded page there is nothing to print, yet the call still marks the converter as
    // finished.
    converter.extractPDFAndFinish();
    ASSERT_TRUE(converter.isFinished());
    // Started after the first call, so the exact comparison below covers the lines of the second
    // call alone.
    testsupport::LogCapture log;
    converter.extractPDFAndFinish();
    EXPECT_EQ(converterLines(log), std::vector<std::string>{"zvWebToPDF: extractPDFAndFinish called but already finished"});
}

TEST(zvWebToPDF, AfterAnExternalTimeOutNothingOfTheConversionRuns) {
    testsupport::LocalHttpServer server;
    Stall stall;
    const int port = server.port();
    server.setHandler([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/page") {
            response.set_content("<img src=\"http://127.0.0.1:" + std::to_string(port) + "/never.png\">",
                                 "text/html");
            return;
        }
        // Outlasts the roughly 3.5 seconds that the test takes, so the image stays unanswered
        // throughout.
        stall.wait(std::chrono::seconds(10));
    });
    testsupport::LogCapture log;
    zvWebToPDF converter;
    converter.timeoutSeconds = 2.0;
    converter.externalTimeoutSeconds = 1.0;  // the caller gives up first
    auto result = convert(converter, zvWebToPDF::loadURLAction(QUrl(QString::fromStdString(server.url("/page")))));
    EXPECT_FALSE(result.pdf.has_value());
    EXPECT_TRUE(logged(log, "zvWebToPDF: External timeout reached"));
    EXPECT_FALSE(converter.hasWebView());
    // Giving up from outside abandons the conversion: the web view is gone, but the finishing step
    // has not run.
    EXPECT_FALSE(converter.isFinished());
    const std::size_t linesAtReturn = converterLines(log).size();
    // With the 1 second already spent this reaches about 3.5 seconds, well past the internal limit
    // of 2. A timer left running would have fired and added a line by then.
    testsupport::spinFor(std::chrono::milliseconds(2500));  // past the internal time-out
    stall.released = true;
    EXPECT_EQ(converterLines(log).size(), linesAtReturn);
    EXPECT_FALSE(logged(log, "Timeout reached after"));
}

TEST(zvWebToPDF, FourConversionsFromFourThreadsEachGetTheirOwnPage) {
    std::vector<std::unique_ptr<zvWebToPDF>> converters;
    // Sized in advance, so each worker writes its own element without a lock and the vector never
    // reallocates.
    std::vector<std::optional<QByteArray>> pdfs(4);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) converters.push_back(std::make_unique<zvWebToPDF>());
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            pdfs[i] = converters[i]->performSync(
                zvWebToPDF::loadHTMLStringAction(u"<h1>Conversion number %1</h1>"_qs.arg(i)));
            ++done;
        });
    }
    // The main thread keeps its event loop running until all four are done. Joining first would
    // stop that loop while the workers wait in performSync().
    testsupport::spinUntil([&] { return done == 4; }, std::chrono::seconds(60));
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pdfs[i].has_value()) << i;
        QString text = testsupport::pdfText(*pdfs[i]);
        // Tests every pair: text i must hold number j exactly when i equals j, so a page delivered
        // to the wrong converter fails.
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(text.contains(u"Conversion number %1"_qs.arg(j)), i == j) << i << " " << j;
        }
    }
}

TEST(zvWebToPDF, PerformSyncOnTheMainThreadReturnsNoneAtOnce) {
    testsupport::LogCapture log;
    zvWebToPDF converter;
    // The test body itself runs on the main thread, so this direct call is the refused one. It
    // returns without having made a web view.
    EXPECT_FALSE(converter.performSync(zvWebToPDF::loadHTMLStringAction(u"<p>x</p>"_qs)).has_value());
    EXPECT_TRUE(logged(log, "zvWebToPDF: performSync called on the main thread"));
    EXPECT_FALSE(converter.hasWebView());
}
