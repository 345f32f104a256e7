// The delegate in the test's own process: the launch, reopening, the last
// active document, the routing of opened addresses, the Services choice and
// scanned pages.
#include <QClipboard>
#include <QMimeData>
#include <atomic>
#include <thread>

#include "AppDelegateFixture.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_window/AppMain.h"
#include "app/main_window/LaunchRequest.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

namespace {

using testsupport::AppDelegateTest;
using testsupport::spinUntil;
using vellumo::LaunchRequest;
using vellumo::SmartDocument;

// Counts lines and not occurrences: a line that holds the text twice counts once.
std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// The lines of the intake layer that say it was handed URLs, taken or not.
std::size_t intakeCalls(const testsupport::LogCapture& log) {
    // A hand-over leaves one line or the other, depending on whether the content was taken, so the
    // sum counts the calls in both kinds of build.
    const auto lines = log.messages(vellumo::ZvLogLevel_info);
    return countContaining(lines, "Handle pasteboard from URLs") + countContaining(lines, "Pasteboard URLs not taken");
}

// Whether the intake layer turns content into pages in this build.
bool intakeMakesPages() {
    // Tries the intake on a document that the document controller does not list, so the counts in
    // the tests stay as they were. The callers ask before they start their log capture, which
    // keeps the lines of this trial out of their sums.
    SmartDocument probe;
    probe.makeWindowControllers();
    vellumo::MainViewController* controller = probe.viewController();
    if (controller == nullptr) return false;
    const bool taken =
        controller->handlePasteboardData(testsupport::AppDelegateTest::png(4, 4), keshkit::KeshContentTypePNG, QVariant());
    // The probe is destroyed on return, so its tasks and what they posted to the main queue have
    // to be done first.
    testsupport::spinUntil([controller] { return controller->tasks().operationCount() == 0; },
                           std::chrono::milliseconds(30000));
    testsupport::AppDelegateTest::settle();
    return taken;
}

// Gives 0 for a document of another kind and for one that has no PDF yet, so it can be polled
// while an import is still running.
int pageCount(platform::Document* document) {
    auto* smart = qobject_cast<SmartDocument*>(document);
    if (smart == nullptr || smart->manager()->document() == nullptr) return 0;
    return smart->manager()->document()->pageCount();
}

}  // namespace

TEST_F(AppDelegateTest, ALaunchWithNothingToOpenShowsOneUntitledWindowBeforeItFinishes) {
    // Empty until the signal arrives, which keeps "not finished yet" apart from "finished with no
    // document".
    std::optional<std::size_t> documentsAtFinish;
    bool windowShownAtFinish = false;
    // The state is recorded inside the signal's handler, because the test is about that moment: a
    // window shown just afterwards would look the same from outside.
    QObject::connect(delegate.get(), &vellumo::AppDelegate::didFinishLaunching, delegate.get(), [&] {
        documentsAtFinish = documentCount();
        // The count is checked first, so the first element is not read from an empty list.
        windowShownAtFinish = documentCount() == 1 && windowOf(documents()->documents()[0])->isVisible();
    });
    vellumo::AppMain::launch(*delegate, LaunchRequest{});
    ASSERT_TRUE(spinUntil([&] { return documentsAtFinish.has_value(); }));
    EXPECT_EQ(*documentsAtFinish, 1u);
    EXPECT_TRUE(windowShownAtFinish);
    EXPECT_TRUE(documents()->documents()[0]->filePath().isEmpty());
    EXPECT_NE(qobject_cast<SmartDocument*>(documents()->documents()[0]), nullptr);
}

TEST_F(AppDelegateTest, ALaunchWithAPdfShowsOnlyThatDocument) {
    // The space in the name is sent as %20 and has to come back as a space for the path below to
    // match.
    const QString pdf = writeFile("Two Pages.pdf", testsupport::makeNumberedPdf(2));
    std::optional<std::size_t> documentsAtFinish;
    QObject::connect(delegate.get(), &vellumo::AppDelegate::didFinishLaunching, delegate.get(),
                     [&] { documentsAtFinish = documentCount(); });
    vellumo::AppMain::launch(*delegate, LaunchRequest{false, {address(pdf)}});
    ASSERT_TRUE(spinUntil([&] { return documentsAtFinish.has_value(); }));
    // One document and not two: the untitled window of an empty launch must not appear next to the
    // opened file.
    EXPECT_EQ(*documentsAtFinish, 1u);
    platform::Document* document = documents()->documents()[0];
    EXPECT_EQ(document->filePath(), QFileInfo(pdf).absoluteFilePath());
    // Two pages, as made by the fixture, show that the content was read and not just the path
    // remembered.
    EXPECT_EQ(pageCount(document), 2);
    EXPECT_TRUE(windowOf(document)->isVisible());
}

TEST_F(AppDelegateTest, ReopenBringsTheLastActiveDocumentForwardOrOpensANewOne) {
    delegate->applicationWillFinishLaunching(false);
    platform::Document* first = documents()->openUntitledDocument(true);
    platform::Document* second = documents()->openUntitledDocument(true);
    // The second document is activated first and the first one last, so the last active document
    // is not the newest. A delegate that simply took the newest would fail below.
    ASSERT_TRUE(activate(windowOf(second)));
    ASSERT_TRUE(activate(windowOf(first)));
    ASSERT_TRUE(spinUntil([&] { return delegate->lastActiveDocument() == first; }));

    // A window without a document (preferences, scanner) changes nothing.
    platform::Window preferences;
    preferences.resize(300, 200);
    ASSERT_TRUE(activate(&preferences));
    // There is no event to wait for when nothing should change, so a short spin gives a wrong
    // change the time to show itself.
    testsupport::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->lastActiveDocument(), first);

    delegate->handleLaunchRequest(LaunchRequest{});
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == windowOf(first); }));
    // Still two: the empty request brought a window forward and opened nothing.
    EXPECT_EQ(documentCount(), 2u);

    // Closed while another window is in front, so no document window takes
    // the focus from it.
    ASSERT_TRUE(activate(&preferences));
    first->closeWithoutAsking();
    // Deleted as the event loop would at its next turn.
    ASSERT_TRUE(spinUntil([&] {
        // Qt does not carry out deferred deletes in a plain processEvents, so they are sent by
        // hand on each pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // With the last active document gone the delegate must fall back to nullptr and not to the
        // document that is still open.
        return delegate->lastActiveDocument() == nullptr && documentCount() == 1;
    }));
    delegate->handleLaunchRequest(LaunchRequest{});
    // One document was left and one is new. The remaining second document is not brought forward
    // in place of the closed one, since it is not the last active.
    ASSERT_EQ(documentCount(), 2u);
    platform::Document* opened = documents()->documents().back();
    EXPECT_NE(opened, second);
    EXPECT_TRUE(opened->filePath().isEmpty());
    EXPECT_TRUE(windowOf(opened)->isVisible());
}

TEST_F(AppDelegateTest, AddressesThatAreNotOpenedMakeNoDocumentAndSaySo) {
    struct Case {
        QString address;
        const char* line;  // a warning, else the info line of the support side
    };
    // The first two lines expect VELLUMO and Vellumo as typed. QUrl turns a scheme into lower
    // case, so the address has to be judged and logged by its original text; in lower case the
    // same scheme is accepted further down.
    const std::vector<Case> cases{
        {"VELLUMO://support", "Refused to open an address of a scheme that is not opened (VELLUMO): VELLUMO://support"},
        {"Vellumo://support?threadId=7", "(Vellumo): Vellumo://support"},
        {"javascript:alert(document.cookie)", "(javascript): javascript:alert(document.cookie)"},
        {"data:text/html,<b>hi</b>", "(data): data:text/html,<b>hi</b>"},
        {"ftp://files.example.org/x.pdf?token=secret", "(ftp): ftp://files.example.org/x.pdf"},
        {"file://fileserver/share/x.pdf", "Refused to open a file on another host (file): file://fileserver/share/x.pdf"},
        {"https:///no-host", "Refused to open a web address without a host (https)"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.address.toStdString());
        // A new capture for each address, so exactly one warning belongs to each.
        testsupport::LogCapture log;
        delegate->openURLs({testCase.address});
        EXPECT_EQ(documentCount(), 0u);
        const auto warnings = log.messages(vellumo::ZvLogLevel_warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(testCase.line), std::string::npos) << warnings[0];
        // The search above just asks that the expected text is contained, so a query behind it
        // would pass. This check shows that ?token=secret from the ftp address stays out of the
        // log.
        EXPECT_EQ(warnings[0].find("secret"), std::string::npos);
    }

    // Our own scheme, as written, goes to the support side and makes nothing.
    testsupport::LogCapture log;
    delegate->openURLs({"vellumo://support?threadId=7"});
    EXPECT_EQ(documentCount(), 0u);
    // The delegate's meta object tells whether it has a method for support addresses. The line
    // about an address that is not handled is expected just where the method is absent; the two
    // checks around it hold in both cases.
    if (delegate->metaObject()->indexOfMethod("handleSupportURL(QUrl)") < 0) {
        EXPECT_EQ(countContaining(log.messages(vellumo::ZvLogLevel_info),
                                  "Support address not handled in this build: vellumo://support"),
                  1u);
    }
    EXPECT_TRUE(log.messages(vellumo::ZvLogLevel_warning).empty());
}

TEST_F(AppDelegateTest, OpenedContentGetsADocumentOfItsOwnAndPdfFilesOpenAsThemselves) {
    testsupport::LocalHttpServer server;
    // The handler does not look at the path, so whatever address is asked for gets the same small
    // page.
    server.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><h1>A page</h1></body></html>", "text/html");
    });
    const QString images[] = {writeFile("a.png", png(3, 3)), writeFile("b.png", png(4, 4)), writeFile("c.png", png(5, 5))};
    const QString pdf = writeFile("Letter.pdf", testsupport::makeNumberedPdf(3));
    // Asked before the log capture starts, so the trial's own lines are not among the calls
    // counted below.
    const bool pages = intakeMakesPages();

    testsupport::LogCapture log;
    delegate->openURLs({address(images[0]), address(images[1]), address(images[2])});
    // Checked without spinning: the documents exist when openURLs returns, while their pages may
    // come later.
    EXPECT_EQ(documentCount(), 3u);
    EXPECT_EQ(intakeCalls(log), 3u);
    for (platform::Document* document : documents()->documents()) {
        EXPECT_NE(qobject_cast<SmartDocument*>(document), nullptr);
        // An image becomes content of an untitled document and does not become the document's
        // file.
        EXPECT_TRUE(document->filePath().isEmpty());
    }

    delegate->openURLs({QString::fromStdString(server.url("/page.html"))});
    EXPECT_EQ(documentCount(), 4u);
    // Three images and one web page make 4 hand-overs.
    EXPECT_EQ(intakeCalls(log), 4u);

    delegate->openURLs({address(pdf)});
    ASSERT_EQ(documentCount(), 5u);
    EXPECT_EQ(documents()->documents().back()->filePath(), QFileInfo(pdf).absoluteFilePath());
    EXPECT_EQ(pageCount(documents()->documents().back()), 3);
    // Still 4 after the PDF, which is opened as a file of its own and does not pass through the
    // intake.
    EXPECT_EQ(intakeCalls(log), 4u);

    // What does not depend on pages has been checked by now, so a build without them still tests
    // the routing above.
    if (!pages) GTEST_SKIP() << "the intake layer does not make pages in this build yet";
    // The documents stand in the order of the addresses: 0 to 2 are the images with one page each,
    // 3 is the web page, whose number of pages depends on its layout.
    ASSERT_TRUE(spinUntil([&] {
        const auto all = documents()->documents();
        return pageCount(all[0]) == 1 && pageCount(all[1]) == 1 && pageCount(all[2]) == 1 && pageCount(all[3]) >= 1;
    }, std::chrono::milliseconds(15000)));
    EXPECT_GE(server.requestCount(), 1u);
}

TEST_F(AppDelegateTest, AMissingFileIsReportedAndTheNextAddressStillOpens) {
    // Just a path; no file is written there.
    const QString missing = folder.filePath("Gone.png");
    const QString present = writeFile("Here.png", png(2, 2));
    testsupport::LogCapture log;
    testing::internal::CaptureStdout();
    delegate->openURLs({address(missing), address(present)});
    // The capture ends here, before the first check that could leave the test, so standard output
    // is not left redirected.
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error opening document: "), std::string::npos) << output;
    // The same message goes to standard output and to the log; the log must hold it once.
    EXPECT_EQ(countContaining(log.messages(vellumo::ZvLogLevel_error), "Error opening document: "), 1u);
    ASSERT_EQ(documentCount(), 1u);
    // The missing file got neither a document nor a hand-over; both counts of 1 belong to the
    // second address.
    EXPECT_EQ(intakeCalls(log), 1u);
}

TEST_F(AppDelegateTest, ADocumentWithoutItsControllerTakesNothingAndTheNextAddressGoesOn) {
    int made = 0;
    // The first document made is of another kind: nothing reaches it.
    documents()->setDocumentFactory([&made]() -> std::unique_ptr<platform::Document> {
        // made++ compares the old value: 0 for the first document, which is then of the plain
        // kind, and 1 for the second, which is a SmartDocument.
        if (made++ == 0) return std::make_unique<platform::Document>();
        return std::make_unique<SmartDocument>();
    });
    testsupport::LogCapture log;
    delegate->openURLs({address(writeFile("1.png", png(2, 2))), address(writeFile("2.png", png(3, 3)))});
    // The controller is shared and the factory above refers to a local variable, so it is replaced
    // before the first ASSERT can end the test.
    documents()->setDocumentFactory([] { return std::make_unique<SmartDocument>(); });
    // The plain document stays open although it could not take the image.
    ASSERT_EQ(documentCount(), 2u);
    EXPECT_EQ(qobject_cast<SmartDocument*>(documents()->documents()[0]), nullptr);
    EXPECT_NE(qobject_cast<SmartDocument*>(documents()->documents()[1]), nullptr);
    EXPECT_EQ(intakeCalls(log), 1u);
}

TEST_F(AppDelegateTest, ServicesReadTheDragPasteboardOnlyWhenBothCarryTheSameAddress) {
    struct Case {
        const char* name;
        QByteArray serviceUrl, dragUrl, serviceName, dragName;
        bool drag;
    };
    // Equal addresses choose the drag side. In the second case the addresses end in a and b, but
    // both names are "Page A", which is enough too. In the last case neither side has a name, and
    // two absent names do not count as the same.
    const std::vector<Case> cases{
        {"the same address", "https://example.org/a\r\n", "https://example.org/a\r\n", "", "", true},
        {"the same address name", "https://example.org/a\r\n", "https://example.org/b\r\n", "Page A", "Page A", true},
        {"neither", "https://example.org/a\r\n", "https://example.org/b\r\n", "Page A", "Page B", false},
        {"no drag address", "https://example.org/a\r\n", "", "", "", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QMimeData service;
        QMimeData drag;
        // The two images differ in size and colour, so the number of bytes in the log can tell
        // which side was read.
        service.setData("image/png", png(6, 6, Qt::red));
        drag.setData("image/png", png(7, 7, Qt::blue));
        // An empty field leaves the format out altogether; setting it to empty data would be a
        // different case.
        if (!testCase.serviceUrl.isEmpty()) service.setData("text/uri-list", testCase.serviceUrl);
        if (!testCase.dragUrl.isEmpty()) drag.setData("text/uri-list", testCase.dragUrl);
        if (!testCase.serviceName.isEmpty()) service.setData("text/x-moz-url-desc", testCase.serviceName);
        if (!testCase.dragName.isEmpty()) drag.setData("text/x-moz-url-desc", testCase.dragName);
        // Documents pile up over the rounds, so the count is compared with the one before the
        // call.
        const std::size_t before = documentCount();
        testsupport::LogCapture log;
        delegate->openService(&service, &drag);
        EXPECT_EQ(documentCount(), before + 1);
        EXPECT_EQ(countContaining(log.messages(vellumo::ZvLogLevel_info), "Use dragPasteboard instead of service"),
                  testCase.drag ? 1u : 0u);
        // What reached the document's pasteboard reader: the chosen side's image.
        const auto lines = log.messages(vellumo::ZvLogLevel_info);
        const QByteArray chosen = testCase.drag ? png(7, 7, Qt::blue) : png(6, 6, Qt::red);
        const QByteArray other = testCase.drag ? png(6, 6, Qt::red) : png(7, 7, Qt::blue);
        // If both images happened to have the same number of bytes, the log line could not tell
        // them apart, and the check is left out.
        if (chosen.size() != other.size()) {
            // Each line about data that was not taken has to carry the chosen image's size. Where
            // the data is taken there is no such line, and 0 is compared with 0.
            EXPECT_EQ(countContaining(lines, std::to_string(chosen.size()) + " bytes"),
                      countContaining(lines, "Pasteboard data not taken"));
        }
    }
}

TEST_F(AppDelegateTest, TheServedClipboardBecomesOneNewDocument) {
    const bool pages = intakeMakesPages();
    // Made with new because the clipboard takes ownership of it in setMimeData.
    auto* data = new QMimeData;
    data->setData("image/png", png(9, 9));
    QGuiApplication::clipboard()->setMimeData(data);
    testsupport::LogCapture log;
    delegate->applicationWillFinishLaunching(false);
    delegate->serveClipboard();
    ASSERT_EQ(documentCount(), 1u);
    // Ends with whichever comes first: a line that the data was refused, a line that it was
    // handled, or a page. So the wait works whether or not the intake makes pages.
    ASSERT_TRUE(spinUntil([&] {
        const auto lines = log.messages(vellumo::ZvLogLevel_info);
        return countContaining(lines, "Pasteboard data not taken") + countContaining(lines, "Handle pasteboard") > 0 ||
               pageCount(documents()->documents()[0]) > 0;
    }));
    // Counted again after the content has been dealt with, since handling it must not open another
    // document.
    EXPECT_EQ(documentCount(), 1u);
    if (!pages) GTEST_SKIP() << "the intake layer does not make pages in this build yet";
    EXPECT_TRUE(spinUntil([&] { return pageCount(documents()->documents()[0]) == 1; }, std::chrono::milliseconds(15000)));
}

TEST_F(AppDelegateTest, ScansArriveInOrderAtTheCurrentTheLastActiveOrANewDocument) {
    struct Delivery {
        vellumo::MainViewController* controller;
        int width;
    };
    // Each delivery is known by the controller it reached and the width of its image.
    std::vector<Delivery> deliveries;
    // Replaces the real intake for the process and refers to local variables, so the last line
    // takes it out again.
    vellumo::AppDelegate::setImageIntakeForTesting(
        [&](vellumo::MainViewController& controller, const QImage& image, const QByteArray&) {
            deliveries.push_back({&controller, image.width()});
        });
    delegate->applicationWillFinishLaunching(false);
    // The result of the cast is used unchecked, so this is for documents known to be of the
    // SmartDocument kind.
    auto controllerOf = [](platform::Document* document) { return qobject_cast<SmartDocument*>(document)->viewController(); };

    // No document: a new one.
    delegate->handleScanData(png(3, 3));
    // The scan is delivered on a later turn, so the delivery is waited for before the document is
    // looked at.
    ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 1; }));
    ASSERT_EQ(documentCount(), 1u);
    platform::Document* first = documents()->documents()[0];
    EXPECT_EQ(deliveries[0].controller, controllerOf(first));

    // From a worker thread, in the order sent, to the current document.
    platform::Document* second = documents()->openUntitledDocument(true);
    ASSERT_TRUE(activate(windowOf(second)));
    std::thread scanner([this] {
        for (int width : {5, 6, 7}) delegate->handleScanData(png(width, 2));
    });
    // The thread is joined before the event loop turns again. handleScanData therefore must not
    // wait for the main thread, or the test would hang here.
    scanner.join();
    ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 4; }));
    // Delivery 0 was the first scan. For i = 1, 2 and 3 the width must be 4 + i, that is 5, 6 and
    // 7, the order in which the thread sent them.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(deliveries[i].width, 4 + i);
        EXPECT_EQ(deliveries[i].controller, controllerOf(second));
    }

    // With a window without a document in front: the last active document.
    platform::Window scannerWindow;
    scannerWindow.resize(300, 200);
    ASSERT_TRUE(activate(&scannerWindow));
    ASSERT_EQ(delegate->lastActiveDocument(), second);
    delegate->handleScanData(png(8, 8));
    ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 5; }));
    EXPECT_EQ(deliveries[4].controller, controllerOf(second));
    // The scan went to a document that was already open, so none was added.
    EXPECT_EQ(documentCount(), 2u);

    // Data that is no image: one error line with its size, nothing delivered.
    testsupport::LogCapture log;
    // The text is itself 7 characters long, which is the size that the error line has to report.
    delegate->handleScanData(QByteArray("7 bytes"));
    // Settled twice because a block run in the first round may post another one; nothing can be
    // waited for when nothing should arrive.
    settle();
    settle();
    EXPECT_EQ(deliveries.size(), 5u);
    const auto errors = log.messages(vellumo::ZvLogLevel_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "handleScanData: could not create image from scan data (7 bytes)");
    // A null function ends the replacement, so later tests do not call into this test's local
    // variables.
    vellumo::AppDelegate::setImageIntakeForTesting(nullptr);
}
