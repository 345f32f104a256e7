/*
 * Checks how pasted, dropped and chosen content becomes import tasks on the controller's queue and
 * then pages of the document. Most tests build an IntakeFixture, feed it through the pasteboard
 * helper, drop events or the controller's own calls, wait for the queue to empty, and compare page
 * signatures, page counts or captured log lines. The insert position is a shared preference that
 * the fixture switches to "at the end" as it is built, so a test that wants new pages on top sets
 * it after that. Addresses that must fail point to a closed local port, so these imports need no
 * network.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QTcpServer>

#include "IntakeFixtures.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/TaskOperation.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
#include "support/LogCapture.h"

using testsupport::IntakeFixture;
using testsupport::LogCapture;
using vellumo::ZvLogLevel_info;
using vellumo::ZvLogLevel_warning;

namespace {

using Names = std::vector<std::string>;

// Counts lines, not occurrences: a line that holds the part twice counts once. Callers can pass
// just the fixed beginning of a message and leave out a temporary path that follows it.
int countLines(const std::vector<std::string>& lines, const std::string& part) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port.
    server.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because a server that no longer listens reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Builds the text/uri-list form by hand, each address ended by CR LF. Full encoding keeps spaces
// and other special characters of a path from breaking a line.
QString uriList(const QList<QUrl>& urls) {
    QString text;
    for (const QUrl& url : urls) text += url.toString(QUrl::FullyEncoded) + QStringLiteral("\r\n");
    return text;
}

// One kind of offered data with the outcome expected of it, shared by the paste test and the drop
// test.
struct Row {
    const char* name;
    // Puts the data on the pasteboard object. Rows that need local files write them into the
    // folder; the others ignore it.
    std::function<void(QMimeData&, const QTemporaryDir&)> fill;
    // Compared as a whole and in order, so an extra, missing or swapped task fails the row.
    Names tasks;
    // What handlePasteboard() returns, or whether the drop ends up accepted. It is false just for
    // the broken PNG, whose 18 bytes are the 8-byte PNG signature and 10 bytes of plain text.
    bool handled;
};

std::vector<Row> dispatchRows() {
    // Captured by value below, since the functions in the rows run after this local is gone.
    const QImage picture = testsupport::makeTestImage(60, 40, 72, true);
    return {
        {"PDF", [](QMimeData& d, const QTemporaryDir&) { d.setData("application/pdf", testsupport::makeNumberedPdf(2, 101)); },
         {"Add PDF Pages"}, true},
        {"PNG", [picture](QMimeData& d, const QTemporaryDir&) { d.setData("image/png", testsupport::encoded(picture, "PNG")); },
         {"Add Image"}, true},
        {"JPEG", [picture](QMimeData& d, const QTemporaryDir&) { d.setData("image/jpeg", testsupport::encoded(picture, "JPEG")); },
         {"Add Image"}, true},
        {"3-page TIFF", [](QMimeData& d, const QTemporaryDir&) { d.setData("image/tiff", testsupport::makeTiff(testsupport::widthPages(3))); },
         {"Add Image", "Add Image", "Add Image"}, true},
        {"broken PNG", [](QMimeData& d, const QTemporaryDir&) { d.setData("image/png", QByteArray("\x89PNG\r\n\x1a\nnot really", 18)); },
         {}, false},
        {"message/rfc822",
         [](QMimeData& d, const QTemporaryDir&) {
             // The empty line ends the headers; what follows is the body.
             d.setData("message/rfc822", "From: a@example.org\r\nSubject: Hello\r\nContent-Type: text/plain\r\n\r\nA short message.\r\n");
         },
         {"Email Import"}, true},
        {"text/html", [](QMimeData& d, const QTemporaryDir&) { d.setHtml("<html><body><h1>Pasted heading</h1></body></html>"); },
         {"Webpage Import"}, true},
        {"uri-list [a.pdf, notes.txt, b.png]",
         [picture](QMimeData& d, const QTemporaryDir& folder) {
             // Three files but two tasks: the text file is passed over without failing the batch,
             // and the other two keep their order.
             const QString a = testsupport::writeFile(folder, "a.pdf", testsupport::makeNumberedPdf(1, 201));
             const QString notes = testsupport::writeFile(folder, "notes.txt", "plain words\n");
             const QString b = testsupport::writeFile(folder, "b.png", testsupport::encoded(picture, "PNG"));
             d.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(b)});
         },
         {"Add PDF Pages", "Add Image"}, true},
        {"http address",
         [](QMimeData& d, const QTemporaryDir&) {
             // The row expects only the task to be queued. When it runs, the connection is refused
             // on this machine.
             d.setUrls({QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(closedPort()))});
         },
         {"Webpage Import"}, true},
        {"image with its source URL",
         [picture](QMimeData& d, const QTemporaryDir&) {
             // Offers a picture and an address together, as a browser may. The single "Add Image"
             // shows that the picture wins; taking the address as well would add a second task.
             d.setData("image/png", testsupport::encoded(picture, "PNG"));
             d.setUrls({QUrl(QStringLiteral("http://127.0.0.1:%1/picture.png").arg(closedPort()))});
         },
         {"Add Image"}, true},
        {"sidecar PDF",
         [](QMimeData& d, const QTemporaryDir&) {
             // The MIME type is looked up from the content type, so the row follows the table
             // rather than a spelling of its own.
             d.setData(keshkit::ContentTypes::mimeType(keshkit::kUTTypeSidecarPDF), testsupport::makeNumberedPdf(1, 301));
         },
         {"Add PDF Pages"}, true},
    };
}

// Pasted data is queued on a suspended queue, so every task of the row is
// still there to be named; a batch of URLs suspends the queue itself.
void runRows(bool asDrop) {
    // One document serves every row and grows on the way, which does no harm because only task
    // names and answers are compared.
    IntakeFixture f;
    for (const Row& row : dispatchRows()) {
        SCOPED_TRACE(std::string(asDrop ? "drop: " : "paste: ") + row.name);
        QTemporaryDir folder;
        QMimeData data;
        row.fill(data, folder);
        // The recorder notes whatever is on the queue, so tasks left from the previous row must be
        // gone before recording starts, or they would count for this row.
        ASSERT_TRUE(f.wait());
        f.controller->tasks().setSuspended(true);
        f.startRecording();
        bool handled = false;
        if (asDrop) {
            const QPoint centre = f.window->rect().center();
            // The drag enter has to come first: Qt hands a drop on a window to the widget that
            // accepted the enter event.
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.window.get(), &enter);
            // Holds for the broken PNG too: the drag is welcome, and only the drop tells that the
            // data cannot be used.
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.window.get(), &drop);
            handled = drop.isAccepted();
        } else {
            handled = f.controller->pasteboardHelper().handlePasteboard(&data);
        }
        // Taken before the queue is resumed below, so that tasks queued later, such as text
        // recognition for a new page, stay out of the comparison.
        const Names tasks = f.stopRecording();
        f.controller->tasks().setSuspended(false);
        EXPECT_EQ(handled, row.handled);
        EXPECT_EQ(tasks, row.tasks);
    }
}

}  // namespace

TEST(Intake, PastedDataGoesToItsImportTask) { runRows(false); }

// Runs the same rows as the paste test, so the drop's accepted flag must equal what a paste of the
// same data returns.
TEST(Intake, DroppedDataGoesToItsImportTaskAndTheAnswerIsTheDropsSuccess) { runRows(true); }

// A refused type is logged with its length and a few bytes in hex, enough to tell data apart
// without showing readable words.
TEST(Intake, TypesOutsideTheTableAreWarnedAboutWithoutTheirContent) {
    IntakeFixture f;
    LogCapture log;
    const QByteArray secret("secret words 0123456789 abcdefghij");
    // Both values are outside the table and are logged as type "none", which is why two such
    // warnings are expected below.
    for (std::uint64_t type : {0ull, 9ull}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(f.controller->handlePasteboardData(secret, keshkit::KeshContentType(type), QVariant()));
    }
    // A known type without data is refused as well.
    EXPECT_FALSE(f.controller->handlePasteboardData(std::nullopt, keshkit::KeshContentTypePDF, QVariant()));
    // Damaged PDF data, as PDF and as sidecar PDF.
    EXPECT_FALSE(f.controller->handlePasteboardData(QByteArray("%PDF-1.4 damaged"), keshkit::KeshContentTypePDF,
                                                    QVariant(QStringLiteral("application/pdf"))));
    EXPECT_FALSE(f.controller->handlePasteboardData(QByteArray("%PDF-1.4 damaged"), keshkit::KeshContentTypeSidecarPDF,
                                                    QVariant()));
    const auto warnings = log.messages(ZvLogLevel_warning);
    // The text has 34 bytes. The log gives the first eight ("secret w") and the last eight
    // ("cdefghij") in hex, with the middle left out.
    EXPECT_EQ(countLines(warnings, "Cannot handle pasteboard type none. data=34 bytes, 7365637265742077…636465666768696a"), 2);
    // "%PDF-1.4 damaged" has 16 bytes. The count is 1 although two calls pass it, so the sidecar
    // call does not log under this type name.
    EXPECT_EQ(countLines(warnings, "Cannot handle pasteboard type application/pdf. data=16 bytes, "), 1);
    for (const std::string& line : warnings) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // A refusal leaves no trace: nothing is queued, and the document still has the one page it
    // began with.
    EXPECT_EQ(f.controller->tasks().operationCount(), 0u);
    EXPECT_EQ(f.pageCount(), 1);
}

TEST(Intake, AddressesOtherThanWebAddressesAndFilesOfNoKnownKindAreSkipped) {
    IntakeFixture f;
    LogCapture log;
    QTemporaryDir folder;
    const QString link = testsupport::writeFile(folder, "site.url", "[InternetShortcut]\r\nURL=https://example.org/\r\n");
    // 12 bytes: the 8-byte PNG signature and "nope". It looks like a PNG from its name and its
    // start but does not decode.
    const QString broken = testsupport::writeFile(folder, "broken.png", QByteArray("\x89PNG\r\n\x1a\nnope", 12));
    const QString empty = testsupport::writeFile(folder, "empty.eml", QByteArray());
    // Each address takes another way out: a scheme that is not for the web, a link file, an
    // unreadable image and an empty message.
    const QList<QUrl> urls{QUrl(QStringLiteral("ftp://user:pw@example.org/file.pdf?key=1")), QUrl::fromLocalFile(link),
                           QUrl::fromLocalFile(broken), QUrl::fromLocalFile(empty)};
    // True although nothing will be added, because the empty message still gets a task and its
    // failure shows only when that runs.
    EXPECT_TRUE(f.controller->handlePasteboardDataFromUrls(urls, QVariant()));
    ASSERT_TRUE(f.wait());
    const auto warnings = log.messages(ZvLogLevel_warning);
    // The address is logged without the "user:pw@" it was given with.
    EXPECT_EQ(countLines(warnings, "Skipped an address that is no web address: ftp://example.org/file.pdf"), 1);
    EXPECT_EQ(countLines(warnings, "Skipped a file of no kind that can be added: file://"), 1);
    EXPECT_EQ(countLines(warnings, "Skipped an image that does not read: file://"), 1);
    // The empty message is the only task; it says why it added nothing.
    EXPECT_EQ(countLines(warnings, "The e-mail message does not parse: 0 bytes"), 1);
    for (const std::string& line : log.messages(ZvLogLevel_info)) EXPECT_EQ(line.find("pw@"), std::string::npos) << line;
    EXPECT_EQ(f.pageCount(), 1);

    EXPECT_FALSE(f.controller->handlePasteboardDataFromUrls(QList<QUrl>{}, QVariant()));
    EXPECT_FALSE(f.controller->handlePasteboardDataFromUrls(std::nullopt, QVariant()));
    // An empty list and no list at all are treated alike, so the two calls above log this line
    // twice.
    EXPECT_EQ(countLines(log.messages(ZvLogLevel_info), "No URLs provided for pasteboard handling"), 2);
    // With nothing but a skipped file the batch queues no task, and the answer is false.
    EXPECT_FALSE(f.controller->addFromUrls({QUrl::fromLocalFile(link)}));
}

TEST(Intake, ABatchIsQueuedOnASuspendedQueueThatIsResumedAfterwardsAlsoWhenEmpty) {
    IntakeFixture f;
    QTemporaryDir folder;
    const QString a = testsupport::writeFile(folder, "a.pdf", testsupport::makeNumberedPdf(1, 101));
    std::vector<bool> changes;
    std::vector<bool> startedWhileSuspended;
    auto observation = f.controller->tasks().addChangeObserver([&](const platform::OperationQueue::Change& change) {
        // The observer hears of other queue changes too; only the switches between suspended and
        // running matter here.
        if (change.keyPath == platform::OperationQueue::kSuspended) changes.push_back(change.suspended);
    });
    EXPECT_TRUE(f.controller->addFromUrls({QUrl::fromLocalFile(a)}));
    EXPECT_FALSE(f.controller->addFromUrls({}));
    EXPECT_FALSE(f.controller->tasks().isSuspended());
    // The first pair comes from the batch with the PDF, the second from the empty one. A missing
    // last false would mean that an empty batch leaves the queue stuck.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
    ASSERT_TRUE(f.wait());
    EXPECT_EQ(f.pages(), (Names{"Page 1", "Page 101"}));
}

// Pages arrive in the dropped order, whether new pages go on top or not.
TEST(Intake, DroppedFilesKeepTheirOrderWithNewPagesOnTopAndAtTheEnd) {
    QTemporaryDir folder;
    const QString a = testsupport::writeFile(folder, "a.pdf", testsupport::makeNumberedPdf(2, 101));
    const QString b = testsupport::writeFile(folder, "b.pdf", testsupport::makeNumberedPdf(1, 201));
    const QString c = testsupport::writeFile(folder, "c.pdf", testsupport::makeNumberedPdf(1, 301));
    // These pages have no text, so they are read back by width: 100 + 20 * i gives w100, w120 and
    // w140.
    const QString tiff = testsupport::writeFile(folder, "scan.tiff", testsupport::makeTiff(testsupport::widthPages(3)));
    struct Case {
        const char* name;
        QList<QUrl> urls;
        Names added;
    };
    const Case cases[] = {
        {"three PDFs", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)},
         {"Page 101", "Page 102", "Page 201", "Page 301"}},
        {"a PDF, a 3-page TIFF, a PDF", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(tiff), QUrl::fromLocalFile(b)},
         {"Page 101", "Page 102", "w100", "w120", "w140", "Page 201"}},
    };
    for (const Case& item : cases) {
        for (bool top : {false, true}) {
            SCOPED_TRACE(std::string(item.name) + (top ? ", on top" : ", at the end"));
            // The page already there is numbered 900, so it cannot be mistaken for an added one.
            IntakeFixture f(1, testsupport::makeNumberedPdf(1, 900));
            // After the fixture, whose constructor switches the preference off.
            IntakeFixture::setTop(top);
            QMimeData data;
            data.setData("text/uri-list", uriList(item.urls).toUtf8());
            const QPoint centre = f.window->rect().center();
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.window.get(), &enter);
            QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.window.get(), &drop);
            EXPECT_TRUE(drop.isAccepted());
            ASSERT_TRUE(f.wait());
            Names expected = item.added;
            // On top means that the whole group goes before the old page in its own order, not
            // reversed: 101, 102, 201, 301, 900 for the three PDFs.
            if (top) {
                expected.push_back("Page 900");
            } else {
                expected.insert(expected.begin(), "Page 900");
            }
            EXPECT_EQ(f.pages(), expected);
        }
    }
}

// Each TIFF page is a task of its own, and on a running queue the first may finish before the last
// is queued. The order must not depend on that.
TEST(Intake, APastedTIFFKeepsItsPageOrderOnARunningQueue) {
    for (bool top : {false, true}) {
        SCOPED_TRACE(top ? "on top" : "at the end");
        IntakeFixture f(1, testsupport::makeNumberedPdf(1, 900));
        IntakeFixture::setTop(top);
        ASSERT_FALSE(f.controller->tasks().isSuspended());
        QMimeData data;
        // Four pages, the last 100 + 20 * 3 = 160 px wide.
        data.setData("image/tiff", testsupport::makeTiff(testsupport::widthPages(4)));
        EXPECT_TRUE(f.controller->pasteboardHelper().handlePasteboard(&data));
        ASSERT_TRUE(f.wait());
        const Names tiff{"w100", "w120", "w140", "w160"};
        Names expected = tiff;
        if (top) {
            expected.push_back("Page 900");
        } else {
            expected.insert(expected.begin(), "Page 900");
        }
        EXPECT_EQ(f.pages(), expected);
    }
}

// Mixes two kinds of import in one batch: the PDF's page must not overtake the saved page queued
// before it.
TEST(Intake, ASavedPageBeforeAPDFKeepsItsPlace) {
    QTemporaryDir folder;
    const QString page = testsupport::writeFile(
        folder, "saved.html", "<html><body><h1>Saved heading</h1><p>Words of a saved page.</p></body></html>");
    const QString pdf = testsupport::writeFile(folder, "x.pdf", testsupport::makeNumberedPdf(1, 301));
    for (bool top : {false, true}) {
        SCOPED_TRACE(top ? "on top" : "at the end");
        IntakeFixture f(1, testsupport::makeNumberedPdf(1, 900));
        IntakeFixture::setTop(top);
        EXPECT_TRUE(f.controller->addFromUrls({QUrl::fromLocalFile(page), QUrl::fromLocalFile(pdf)}));
        ASSERT_TRUE(f.wait());
        const Names pages = f.pages();
        ASSERT_EQ(pages.size(), 3u);
        // On top the order is saved, 301, 900, so the saved page is at 0; at the end it is 900,
        // saved, 301, so it is at 1.
        const std::size_t saved = top ? 0 : 1;
        // Searched rather than compared, because the signature holds all the text of the page, the
        // paragraph included.
        EXPECT_NE(pages[saved].find("Saved heading"), std::string::npos) << pages[saved];
        EXPECT_EQ(pages[saved + 1], "Page 301");
        EXPECT_EQ(pages[top ? 2 : 0], "Page 900");
    }
}

// Pages 1, 3 and 5 show text of their own; 2 and 4 do not.
QByteArray fivePagesTwoWithoutText() {
    vellumokit::ZedodAZADocumentManager pages;
    EXPECT_TRUE(pages.read(testsupport::makeNumberedPdf(1, 11)));
    testsupport::NumberedPdfOptions bare;
    bare.withText = false;
    // The text option applies to a whole PDF, so pages are made one by one and appended. The even
    // numbers 12 and 14 become pages 2 and 4, those without text.
    for (int n = 12; n <= 15; ++n) {
        auto document = vellumokit::ZedodAZADocument::fromData(
            n % 2 == 0 ? testsupport::makeNumberedPdf(1, n, bare) : testsupport::makeNumberedPdf(1, n));
        pages.insert(*document, -1);
    }
    pages.commit();
    return *pages.data();
}

TEST(Intake, PDFPagesShowTheFirstNewPageAndQueueRecognitionForPagesWithoutText) {
    const QByteArray five = fivePagesTwoWithoutText();
    for (bool top : {true, false}) {
        SCOPED_TRACE(top ? "on top" : "at the end");
        IntakeFixture f(3);
        IntakeFixture::setTop(top);
        // Neither expected position, 0 or 3, is page 1, so the view has to move for the check
        // below to pass.
        f.controller->pdfView()->goToPage(1);
        LogCapture log;
        EXPECT_TRUE(f.controller->handlePasteboardData(five, keshkit::KeshContentTypePDF, QVariant()));
        ASSERT_TRUE(f.wait());
        ASSERT_EQ(f.pageCount(), 8);
        const int first = top ? 0 : 3;
        EXPECT_EQ(f.controller->pdfView()->currentPage(), first);
        EXPECT_EQ(countLines(log.messages(ZvLogLevel_info), "Add 5 pages from PDF"), 1);
        std::vector<std::string> scheduled;
        for (const std::string& line : log.messages(ZvLogLevel_info)) {
            // 22 is the length of "Schedule OCR for page ", so what remains is the page's id. The
            // log is used because the fixture cancels recognition tasks.
            if (line.rfind("Schedule OCR for page ", 0) == 0) scheduled.push_back(line.substr(22));
        }
        // Second and fourth of the new pages: indexes 1 and 3 on top, 4 and 6 at the end.
        EXPECT_EQ(scheduled, (std::vector<std::string>{f.pageId(first + 1), f.pageId(first + 3)}));
        const Names pages = f.pages();
        EXPECT_EQ(pages[std::size_t(first)], "Page 11");
        EXPECT_EQ(pages[std::size_t(first + 4)], "Page 15");
    }
}

TEST(Intake, ImagePagesAreFittedToTheLimitPageSizeAndGetTheDefaultSqueezeMode) {
    const auto modes = vellumokit::squeezeModes();
    // The first case uses modes.front(), which needs at least one mode.
    ASSERT_FALSE(modes.empty());
    struct Case {
        QVariant limit;
        QVariant squeeze;
        QSizeF points;
        std::optional<std::string> mode;
    };
    // The image is 2000 x 1000 px at 72 dpi, so one pixel is one point when no limit applies. A
    // limit scales both sides alike: 2000 to 841.9 is a factor of about 0.421, which makes 1000
    // about 420.9. An unknown squeeze mode counts as none.
    const Case cases[] = {
        {QVariant(qlonglong(1)), QVariant(QString::fromStdString(modes.front().id)), {841.9, 420.9}, modes.front().id},
        {QVariant(qlonglong(2)), QVariant(QStringLiteral("no-such-mode")), {790.9, 395.4}, std::nullopt},
        {QVariant(qlonglong(3)), QVariant(), {2000, 1000}, std::nullopt},
        {QVariant(), QVariant(), {2000, 1000}, std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE("LimitPageSize " + item.limit.toString().toStdString() + ", SqueezeMode " +
                     item.squeeze.toString().toStdString());
        IntakeFixture f(1);
        auto& shared = vellumo::UserDefaultsVellumo::shared();
        // Both preferences are shared, but the fixture's destructor removes them, so no case sees
        // the values of the one before.
        shared.setObject(vellumokit::LimitPageSize, item.limit);
        shared.setObject(vellumokit::SqueezeMode, item.squeeze);
        LogCapture log;
        ASSERT_TRUE(f.controller->addFromImage(platform::Image(testsupport::makeTestImage(2000, 1000, 72, false))));
        ASSERT_TRUE(f.wait());
        ASSERT_EQ(f.pageCount(), 2);
        // New pages go to the end here, so the image is page 1 after the original page 0.
        const QSizeF size = f.manager->document()->page(1)->displaySize();
        EXPECT_NEAR(size.width(), item.points.width(), 1.0);
        EXPECT_NEAR(size.height(), item.points.height(), 1.0);
        EXPECT_EQ(f.manager->meta(std::int64_t{1})->squeezeMode, item.mode);
        EXPECT_EQ(f.controller->pdfView()->currentPage(), 1);
        EXPECT_EQ(countLines(log.messages(ZvLogLevel_info), "Schedule add image Image(1 representation, 2000 x 1000 px, 72 dpi)"), 1);
        EXPECT_EQ(countLines(log.messages(ZvLogLevel_info), "Schedule OCR for page " + f.pageId(1)), 1);
    }
}

TEST(Intake, AWebImportOfAnUnreachableAddressAddsNothing) {
    IntakeFixture f(1);
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/nothing-here?token=abc").arg(closedPort()));
    LogCapture log;
    f.startRecording();
    // True means that a task was queued, not that the page loaded; the refused connection shows
    // only in the unchanged page count.
    EXPECT_TRUE(f.controller->addFromUrls({address}));
    EXPECT_EQ(f.stopRecording(), Names{"Webpage Import"});
    ASSERT_TRUE(f.wait());
    EXPECT_EQ(f.pageCount(), 1);
    // The query of an address may carry a token, so it must stay out of the log.
    for (const std::string& line : log.messages(ZvLogLevel_info)) EXPECT_EQ(line.find("token=abc"), std::string::npos) << line;
}

TEST(Intake, TheOpenDialogAddsTheChosenFilesInTheirOrder) {
    IntakeFixture f(1, testsupport::makeNumberedPdf(1, 900));
    QTemporaryDir folder;
    testsupport::writeFile(folder, "a.pdf", testsupport::makeNumberedPdf(1, 101));
    testsupport::writeFile(folder, "b.pdf", testsupport::makeNumberedPdf(1, 201));
    f.controller->doAddFromFiles(nullptr);
    // The call above returns while the dialog is still open, so the test can inspect and answer
    // it.
    QFileDialog* dialog = f.controller->addFilesDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add Pages from Files"));
    const QStringList filters = dialog->nameFilters();
    ASSERT_EQ(filters.size(), 7);
    EXPECT_TRUE(filters[0].contains(QStringLiteral("(*.pdf *.url *.webloc *.")));
    EXPECT_TRUE(filters[0].endsWith(QStringLiteral("*.html *.htm *.eml *.emlx)")));
    EXPECT_TRUE(filters[3].contains(QStringLiteral("*.tiff")));
    dialog->setDirectory(folder.path());
    // Several quoted names select several files. They are given as b, a to show that the chosen
    // order counts, not the alphabet: 201 comes before 101.
    dialog->selectFile(QStringLiteral("\"b.pdf\" \"a.pdf\""));
    // Called by name because accept() is protected in QFileDialog.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(f.wait());
    EXPECT_EQ(f.pages(), (Names{"Page 900", "Page 201", "Page 101"}));
    // The controller lets go of the dialog only after events have run, hence the wait.
    EXPECT_TRUE(testsupport::spinUntil([&] { return f.controller->addFilesDialog() == nullptr; }));
}
