// Scans handed on, errors, session retries and reconnection.
#include <QDir>
#include <QFile>
#include <sane/sane.h>

#include "ScannerTestFixture.h"
#include "app/libs/scanner/ShowModalAlert.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "platform/scan/SaneThread.h"
#include "platform/scan/ScanError.h"

namespace {

using scannertest::ScannerWindowTest;
using vellumo::ZvLogLevel_error;
using vellumo::ZvLogLevel_info;
using vellumo::ZvLogLevel_warning;

// Puts a bare code into the scanner domain, so that a case can hand the view an error without
// having a device produce it.
platform::Error errorWithCode(long long code, const QString& text) {
    return platform::scanerror::make(platform::scanerror::kScannerDomain, code, text);
}

// Gives real PNG bytes that decode again and carry a resolution, for the cases that skip the
// scanner and call the result callbacks directly.
QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    vellumokit::setDpi(image, 200);
    return vellumokit::smartDataForPNG(image);
}

class ScannerResultsTest : public ScannerWindowTest {};

TEST_F(ScannerResultsTest, ScansOfTheTestScannerReachTheDelegateAsPngWithTheirResolution) {
    openWindow();
    select(QStringLiteral("test:0"));
    auto* resolution = view().scannerDeviceView()->findChild<QComboBox*>(QStringLiteral("resolutionPopUp"));
    // The entry is looked up by its stored value, so the case does not depend on the order or the
    // wording of the list.
    resolution->setCurrentIndex(resolution->findData(100));
    scanAndWait();
    ASSERT_EQ(delegate.pages.size(), 1u);
    const auto image = vellumokit::imageFromData(delegate.pages[0]);
    ASSERT_TRUE(image);
    // PNG stores whole pixels per metre: 100 dpi is 3937.008, kept as 3937, which reads back as
    // 99.9998. Hence a tolerance and no exact comparison.
    EXPECT_NEAR(vellumokit::dpi(*image), 100, 0.01);
    // The page is 200 mm wide: 200 / 25.4 * 100 gives 787.4 pixels, and the tolerance of one pixel
    // leaves room for rounding either way.
    EXPECT_NEAR(image->width(), 200 / 25.4 * 100, 1);
    EXPECT_TRUE(lines(ZvLogLevel_warning).empty());
    const auto debug = lines(vellumo::ZvLogLevel_debug);
    // Only the start of the line is compared, as the image's own dpi that follows is subject to
    // the rounding above.
    EXPECT_NE(std::find_if(debug.begin(), debug.end(),
                           [](const std::string& line) { return line.rfind("Scanner scanResolution=100.0 image dpi=", 0) == 0; }),
              debug.end());
}

// The test backend's feeder gives ten pages and then reports that it is out of documents. After
// delivered pages that is the normal end of the batch, so it must not show up as the feederEmpty
// warning that a failed first read gives.
TEST_F(ScannerResultsTest, TheFeedersTenPagesArriveWithoutAnErrorLine) {
    openWindow();
    select(QStringLiteral("test:0"));
    auto* source = view().scannerDeviceView()->findChild<QComboBox*>(QStringLiteral("sourcePopUp"));
    source->setCurrentIndex(source->findText(QStringLiteral("Automatic Document Feeder")));
    auto* resolution = view().scannerDeviceView()->findChild<QComboBox*>(QStringLiteral("resolutionPopUp"));
    resolution->setCurrentIndex(resolution->findData(50));
    scanAndWait();
    EXPECT_EQ(delegate.pages.size(), 10u);
    EXPECT_TRUE(lines(ZvLogLevel_warning).empty());
    source->setCurrentIndex(source->findText(QStringLiteral("Flatbed")));
}

TEST_F(ScannerResultsTest, ACancelDuringASlowScanDeliversAndLogsNothing) {
    openWindow();
    select(QStringLiteral("test:0"));
    // Small reads with a pause between them keep the scan running well past the 200 ms below, so
    // that the cancel meets a scan in progress.
    view().scannerDeviceView()->setExtraOptions({{QStringLiteral("read-delay"), QStringLiteral("yes")},
                                                 {QStringLiteral("read-delay-duration"), QStringLiteral("100000")},
                                                 {QStringLiteral("read-limit"), QStringLiteral("yes")},
                                                 {QStringLiteral("read-limit-size"), QStringLiteral("512")}});
    view().scannerDeviceView()->scan();
    testsupport::spinFor(std::chrono::milliseconds(200));
    // Without this check a scan that had already ended would make the cancel meaningless.
    ASSERT_TRUE(view().busy());
    view().scannerDeviceView()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    // The click only asks for the cancel; the view stays busy until the scan has really stopped,
    // so the checks wait for that.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !view().busy(); }));
    EXPECT_TRUE(delegate.pages.empty());
    EXPECT_TRUE(lines(ZvLogLevel_warning).empty());
    EXPECT_TRUE(lines(ZvLogLevel_error).empty());
    EXPECT_TRUE(view().scannerDeviceView()->statusText().isEmpty());
}

// One row gives a status that the test backend is told to return from a read, and the single
// warning expected for it.
struct ReadStatusCase {
    const char* name;
    const char* value;
    const char* line;  // none: nothing logged
};

// Adds the parameter to the window fixture, which is why the cases are written with TEST_P and
// still have the view, the clock and the delegate.
class ReadStatusTest : public ScannerResultsTest, public ::testing::WithParamInterface<ReadStatusCase> {};

TEST_P(ReadStatusTest, FailedReadsGiveTheirLines) {
    openWindow();
    select(QStringLiteral("test:0"));
    failingScanAndWait(QString::fromLatin1(GetParam().value));
    const auto warnings = lines(ZvLogLevel_warning);
    if (GetParam().line == nullptr) {
        EXPECT_TRUE(warnings.empty());
    } else {
        // The whole list is compared, so a second warning for the same failure would fail the case
        // as well.
        EXPECT_EQ(warnings, std::vector<std::string>{GetParam().line});
    }
    EXPECT_TRUE(delegate.pages.empty());
    EXPECT_TRUE(alerts.empty());
    // No timer is waiting: these failures are logged and left at that, whereas an I/O error
    // schedules a reconnection.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Most SANE statuses are turned into a named scanner code, such as a jam into feederJammed -9937.
// An open cover has no such name here and keeps its SANE number, 8, under unknown. A cancelled
// read is silent like a cancel by the user.
INSTANTIATE_TEST_SUITE_P(
    TestBackend, ReadStatusTest,
    ::testing::Values(
        ReadStatusCase{"Jammed", "SANE_STATUS_JAMMED", "Scanner error (feederJammed -9937): Document feeder jammed"},
        ReadStatusCase{"NoDocs", "SANE_STATUS_NO_DOCS",
                       "Scanner error (feederEmpty -9936): Document feeder out of documents"},
        ReadStatusCase{"CoverOpen", "SANE_STATUS_COVER_OPEN", "Scanner error (unknown 8): Scanner cover is open"},
        ReadStatusCase{"DeviceBusy", "SANE_STATUS_DEVICE_BUSY", "Scanner error (scannerInUse -9931): Device busy"},
        ReadStatusCase{"Cancelled", "SANE_STATUS_CANCELLED", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one reconnection from end to end: the warning, the notice, the detach at once, the
// closing of the session, a wait of 1.5 seconds and the attach of the same device. The clock is
// the fixture's, so the wait takes no real time.
TEST_F(ScannerResultsTest, AnIoErrorNoticesClosesAndReopensTheScanner) {
    openWindow();
    select(QStringLiteral("test:0"));
    // The pointer is kept because the view lets go of the device during the reset, and the case
    // must still watch its session and recognise it afterwards.
    const auto scanner = attachedScanner();
    failingScanAndWait(QStringLiteral("SANE_STATUS_IO_ERROR"));
    EXPECT_EQ(lines(ZvLogLevel_warning),
              std::vector<std::string>{"Scanner error (communicationError -9925): Error during device I/O"});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, platform::lc(QStringLiteral("scanner.error.reconnecting.title")));
    EXPECT_EQ(alerts[0].informativeText, platform::lc(QStringLiteral("scanner.error.reconnecting.message")));
    EXPECT_EQ(count(ZvLogLevel_info, "Resetting scanner connection for: Noname frontend-tester"), 1u);
    EXPECT_FALSE(attachedScanner());
    // The session closes asynchronously, after the detach. The clock is moved only once it is
    // closed, so that the new attach finds the device free.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !scanner->hasOpenSession(); }));
    // 1.4 seconds is just short of the delay and nothing may happen yet; the further 0.1 reaches
    // 1.5 and attaches.
    clock.advance(1.4);
    EXPECT_FALSE(attachedScanner());
    clock.advance(0.1);
    EXPECT_EQ(attachedScanner(), scanner);
    EXPECT_EQ(count(ZvLogLevel_info, "Scanner connection reset initiated"), 1u);
    ASSERT_TRUE(testsupport::spinUntil([&] { return scanner->hasOpenSession(); }));
    // One entry means one timer for the whole recovery: the I/O error goes straight to the reset,
    // without a session retry.
    EXPECT_EQ(clock.delays, std::vector<double>{1.5});
}

// Occupies the first test scanner with a SANE handle of its own, outside the view. While it is
// held, each session the view tries to open is refused as busy, and that refusal drives the
// retries.
class HeldScannerTest : public ScannerResultsTest {
protected:
    void hold() {
        // Opened on the shared SANE thread, where the handle is also closed. The thread is told of
        // each open and each close, so the two notices have to stay paired, and a failed open must
        // give none.
        platform::SaneThread::shared().sync([&] {
            if (sane_open("test:0", &held) == SANE_STATUS_GOOD) platform::SaneThread::shared().handleOpened();
        });
        ASSERT_NE(held, nullptr);
    }
    void release() {
        // Makes a second call harmless, since a case may release the scanner itself and the
        // teardown does so again.
        if (held == nullptr) return;
        platform::SaneThread::shared().sync([&] {
            sane_close(held);
            platform::SaneThread::shared().handleClosed();
        });
        held = nullptr;
    }
    void TearDown() override {
        // The handle is given back before the base class tears down, and also when a case has
        // stopped early at a failed assertion.
        release();
        ScannerResultsTest::TearDown();
    }
    // Waits for the session answer to the latest attach.
    void waitForRefusals(std::size_t n) {
        // The count runs over the whole log of the case, so the argument is a total: waiting for 2
        // needs one more refusal after the first, not two more.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            return count(ZvLogLevel_warning, "didOpenSessionWithError (-21345): Device busy") >= n;
        }));
    }
    SANE_Handle held = nullptr;
    // The first retry comes without delay and the second after one second. Each is followed by the
    // 1.5 seconds of the connection reset, which the text does not mention.
    const std::string attempt1 = "Session open failed (-21345), retrying via connection reset in 0.0s (attempt 1/2)";
    const std::string attempt2 = "Session open failed (-21345), retrying via connection reset in 1.0s (attempt 2/2)";
};

// Walks through one first try and two retries. Every retry takes two steps of the clock, one for
// the retry delay and one for the reset, and after each attach the refusal has to arrive before
// the clock may move on.
TEST_F(HeldScannerTest, AScannerInUseIsTriedThreeTimesThenReported) {
    hold();
    openWindow();
    // The second argument is false because no session will open here, so there is none to wait
    // for.
    select(QStringLiteral("test:0"), false);
    waitForRefusals(1);
    EXPECT_EQ(count(ZvLogLevel_info, attempt1), 1u);
    EXPECT_EQ(view().sessionOpenRetryCount(), 1);
    clock.advance(0.0);   // the reset: detach now
    clock.advance(1.5);   // and attach again
    waitForRefusals(2);
    EXPECT_EQ(count(ZvLogLevel_info, attempt2), 1u);
    clock.advance(1.0);
    clock.advance(1.5);
    waitForRefusals(3);
    // The third refusal schedules nothing more. It ends in one error line and one alert, and the
    // view goes back to its default panel with nothing attached.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(lines(ZvLogLevel_error), std::vector<std::string>{
                                           "Scanner connection failed after 2 retries \u2014 scanner may be in use by another app"});
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, platform::lc(QStringLiteral("scanner.error.connection.failed.title")));
    EXPECT_FALSE(attachedScanner());
    EXPECT_TRUE(view().scannerView()->isHidden());
    EXPECT_FALSE(view().defaultView()->isHidden());
    // The count starts afresh after giving up, so choosing the scanner again has both retries.
    EXPECT_EQ(view().sessionOpenRetryCount(), 0);
    // Retry at 0.0, reset 1.5, retry after 1.0, reset 1.5: four timers in all, so no fifth was
    // started after the last refusal.
    EXPECT_EQ(clock.delays, (std::vector<double>{0.0, 1.5, 1.0, 1.5}));
}

TEST_F(HeldScannerTest, AScannerReleasedAfterTheFirstRefusalOpensOnTheRetry) {
    hold();
    openWindow();
    select(QStringLiteral("test:0"), false);
    waitForRefusals(1);
    // Released while the retry is still waiting, so the next attach is the first that can succeed.
    release();
    clock.advance(0.0);
    clock.advance(1.5);
    ASSERT_TRUE(testsupport::spinUntil([&] { return attachedScanner() && attachedScanner()->hasOpenSession(); }));
    EXPECT_EQ(count(ZvLogLevel_info, "didOpenSessionWithError: success"), 1u);
    // A session that opens clears the count that the first refusal had raised to 1.
    EXPECT_EQ(view().sessionOpenRetryCount(), 0);
    EXPECT_TRUE(alerts.empty());
}

struct PendingCase {
    const char* name;
    // The retry is due after 0.0 seconds, so a step of zero already runs it. A negative step
    // leaves the retry waiting; zero runs it and leaves the reset of 1.5 seconds waiting.
    double beforeClose;  // how far the clock moves before the window closes
};

class ClosedWhilePendingTest : public HeldScannerTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(ClosedWhilePendingTest, ClosingTheWindowWhileARetryOrResetWaitsLeavesTheScannerDetached) {
    hold();
    openWindow();
    select(QStringLiteral("test:0"), false);
    waitForRefusals(1);
    clock.advance(GetParam().beforeClose);
    window()->close();
    // Freed on purpose before the clock runs on: an attach that wrongly took place now would
    // succeed, and its success line would give it away.
    release();
    // Five seconds lie beyond both the retry and the reset, whichever of them was waiting when the
    // window closed.
    clock.advance(5);
    // Session answers arrive through the event loop, so a late one gets time to show up before the
    // checks.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(attachedScanner());
    EXPECT_EQ(count(ZvLogLevel_info, "Scanner connection reset initiated"), 0u);
    EXPECT_EQ(count(ZvLogLevel_info, "didOpenSessionWithError: success"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Waits, ClosedWhilePendingTest,
                         ::testing::Values(PendingCase{"RetryWaiting", -1}, PendingCase{"ResetWaiting", 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The device is looked for again when the reset timer fires. It was detached by the reset and
// dropped from the list by the rescan, so the timer finds nothing to attach and does not log the
// reset as initiated.
TEST_F(ScannerResultsTest, AResetWhoseScannerWentMeanwhileLeavesItDetached) {
    openWindow();
    select(QStringLiteral("test:1"));
    const auto scanner = attachedScanner();
    view().resetScannerConnection();
    testsupport::SaneTestConfig::shared().writeTestConf({{"number_of_devices", "1"}});
    // SANE goes on listing a scanner that is open, so the rescan can miss it only after the
    // session has closed.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !scanner->hasOpenSession(); }));
    rescan();
    clock.advance(1.5);
    EXPECT_FALSE(attachedScanner());
    EXPECT_EQ(count(ZvLogLevel_info, "Scanner connection reset initiated"), 0u);
}

// The code is the one that starts a retry in the held-scanner cases. Here it comes from the second
// scanner while the first is attached, so no timer may start and no alert may appear.
TEST_F(ScannerResultsTest, ASessionRefusalForAnotherDeviceOnlyClearsTheCount) {
    openWindow();
    select(QStringLiteral("test:0"));
    const auto other = vellumo::zvScannerManager::shared().devices()[1];
    view().didOpenSessionWithError(other.get(), errorWithCode(-21345, QStringLiteral("Device busy")));
    EXPECT_EQ(view().sessionOpenRetryCount(), 0);
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_TRUE(alerts.empty());
}

// A null line stands for an error that is passed over in silence; notice marks the codes that also
// tell the user and try to reconnect.
struct ErrorCase {
    const char* name;
    long long code;
    const char* line;
    bool notice;
};

class ScannerErrorTest : public ScannerResultsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScannerErrorTest, ErrorCodesAreSilentLoggedOrReconnected) {
    openWindow();
    view().didEncounterError(view().scannerDeviceView(), errorWithCode(GetParam().code, QStringLiteral("Text")));
    const auto warnings = lines(ZvLogLevel_warning);
    if (GetParam().line == nullptr) {
        EXPECT_TRUE(warnings.empty());
    } else {
        ASSERT_FALSE(warnings.empty());
        // Only the first warning is compared, because a code that reconnects adds a second one
        // about the missing device.
        EXPECT_EQ(warnings.front(), GetParam().line);
    }
    EXPECT_EQ(alerts.size(), GetParam().notice ? 1u : 0u);
    // Nothing attached: the reset has nothing to do.
    EXPECT_EQ(count(ZvLogLevel_warning, "No scanner device to reset"), GetParam().notice ? 1u : 0u);
}

// Three groups: codes that are part of normal use and stay silent, two that are logged and
// followed by a reconnection, and the rest, which are only logged. The jam and the unknown code
// belong to the last group.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScannerErrorTest,
    ::testing::Values(ErrorCase{"Cancelled", -9924, nullptr, false}, ErrorCase{"Locked", -9943, nullptr, false},
                      ErrorCase{"Preparing", -9954, nullptr, false},
                      ErrorCase{"Communication", -9925, "Scanner error (communicationError -9925): Text", true},
                      ErrorCase{"Bitdepth", -9933, "Scanner error (inconsistentBitdepth -9933): Text", true},
                      ErrorCase{"Jammed", -9937, "Scanner error (feederJammed -9937): Text", false},
                      ErrorCase{"Unknown", -1, "Scanner error (unknown -1): Text", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the result callbacks directly with combinations of file, data and error. The page count
// runs through the whole case, 1 after the first file and 4 at the end, so the steps cannot be
// reordered without changing the numbers.
TEST_F(ScannerResultsTest, ResultsWithFilesDataAndErrors) {
    openWindow();
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("scan.png"));
    // Called again for each step that needs the file, because the view removes it after reading.
    auto writeFile = [&](const QByteArray& bytes) {
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
    };
    auto* scannerView = view().scannerDeviceView();

    // Empty data with a file: the file is read, then removed.
    writeFile(pngOf(20, 10));
    // Data that is present but empty counts as no data, so the page has to come from the file.
    view().didScanToURL(scannerView, file, QByteArray(), std::nullopt);
    ASSERT_EQ(delegate.pages.size(), 1u);
    EXPECT_FALSE(QFile::exists(file));

    // Empty data and no file.
    view().didScanToURL(scannerView, std::nullopt, QByteArray(), std::nullopt);
    EXPECT_EQ(count(ZvLogLevel_warning, "Did not receive any data from scanner"), 1u);

    // An error with data: logged, and the data still goes on.
    view().didScanToURL(scannerView, std::nullopt, pngOf(5, 5), errorWithCode(-1, QStringLiteral("Odd")));
    EXPECT_EQ(count(ZvLogLevel_warning, "Scanner result error: Odd"), 1u);
    EXPECT_EQ(delegate.pages.size(), 2u);

    // A file that is no image is removed all the same.
    writeFile("not an image");
    view().didScanToURL(scannerView, file, std::nullopt, std::nullopt);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(delegate.pages.size(), 2u);

    // Camera: data with an error still arrives; an error alone is logged.
    auto* cameraView = view().cameraDeviceView();
    view().didDownloadFile(cameraView, {}, std::nullopt, pngOf(3, 3), errorWithCode(-1, QStringLiteral("Odd")));
    EXPECT_EQ(delegate.pages.size(), 3u);
    // An error with neither data nor file adds no page; the count is still 3 when the next file
    // arrives.
    view().didDownloadFile(cameraView, {}, std::nullopt, std::nullopt, errorWithCode(-7, QStringLiteral("Gone")));
    EXPECT_EQ(count(ZvLogLevel_warning, "cameraDeviceView download error: Gone"), 1u);
    writeFile(pngOf(4, 4));
    view().didDownloadFile(cameraView, {}, file, std::nullopt, std::nullopt);
    EXPECT_EQ(delegate.pages.size(), 4u);
    EXPECT_FALSE(QFile::exists(file));

    view().didEncounterError(cameraView, errorWithCode(-9924, QStringLiteral("Cancelled")));
    // Of the two errors only this one is logged; the cancellation before it leaves no line.
    view().didEncounterError(cameraView, errorWithCode(-7, QStringLiteral("Gone")));
    EXPECT_EQ(count(ZvLogLevel_warning, "cameraDeviceView error: Gone"), 1u);
    // Just one of the calls above had neither file nor data for a scan, so the line appears once.
    // The camera downloads do not write it.
    EXPECT_EQ(count(ZvLogLevel_info, "didScanToURL nil fileData.length 0"), 1u);
}

TEST_F(ScannerResultsTest, AGoneDelegateGetsNothing) {
    openWindow();
    auto replacement = std::make_unique<scannertest::RecordingScannerDelegate>();
    view().setDelegate(replacement.get());
    // The delegate is destroyed while the view still refers to it. The view has to notice this by
    // itself and answer with null.
    replacement.reset();
    EXPECT_EQ(view().delegate(), nullptr);
    view().didScanToURL(view().scannerDeviceView(), std::nullopt, pngOf(5, 5), std::nullopt);
    // The fixture's delegate was replaced, so it must not step in for the one that is gone.
    EXPECT_TRUE(delegate.pages.empty());
}

TEST(ShowModalAlertTest, WithoutInformativeTextTheMessageStandsAlone) {
    std::vector<std::pair<QString, QString>> seen;
    // The responder takes the place of showing the box, so no dialog waits for a click. The null
    // result means that no button was chosen.
    vellumo::setScannerAlertResponderForTesting([&](QMessageBox& box) -> QAbstractButton* {
        seen.emplace_back(box.text(), box.informativeText());
        return nullptr;
    });
    vellumo::showModalAlert(QStringLiteral("Only this"));
    vellumo::showModalAlert(QStringLiteral("Title"), QStringLiteral("More"));
    // The responder outlives the case and refers to the local list, so it is taken out before that
    // list goes away.
    vellumo::setScannerAlertResponderForTesting(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(QStringLiteral("Only this"), QString()));
    EXPECT_EQ(seen[1], std::make_pair(QStringLiteral("Title"), QStringLiteral("More")));
}

}  // namespace
