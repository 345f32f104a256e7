// The scanner window: showing, closing, and closing during a scan.
#include "ScannerTestFixture.h"
#include "app/libs/scanner/zvCGImageRefToNSImageTransformer.h"
#include "platform/ui/ValueTransformer.h"

namespace {

using scannertest::ScannerWindowTest;

// Passed as extra options to delay and cap the reads, so the scan is still running when the test
// closes the window. Without them busy() could be false again before the first close().
const std::vector<std::pair<QString, QString>> kSlowScan = {
    {QStringLiteral("read-delay"), QStringLiteral("yes")},
    {QStringLiteral("read-delay-duration"), QStringLiteral("100000")},
    {QStringLiteral("read-limit"), QStringLiteral("yes")},
    {QStringLiteral("read-limit-size"), QStringLiteral("512")}};

TEST_F(ScannerWindowTest, ClosingWithoutAScanAsksNothing) {
    openWindow();
    ASSERT_TRUE(window()->isVisible());
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(count(vellumo::ZvLogLevel_info, "Scanner window will disappear"), 1u);
}

// The counts run over the whole test: two openings in a row leave one line, and only the reopening
// after a close brings the second.
TEST_F(ScannerWindowTest, ShowingAVisibleWindowOnlyBringsItForward) {
    openWindow();
    openWindow();
    EXPECT_EQ(count(vellumo::ZvLogLevel_info, "Scanner window will appear"), 1u);
    window()->close();
    openWindow();
    EXPECT_EQ(count(vellumo::ZvLogLevel_info, "Scanner window will appear"), 2u);
}

TEST_F(ScannerWindowTest, ClosingDuringAScanAsksAndCancelKeepsTheScanRunning) {
    openWindow();
    select(QStringLiteral("test:0"));
    view().scannerDeviceView()->setExtraOptions(kSlowScan);
    view().scannerDeviceView()->scan();
    ASSERT_TRUE(view().busy());
    // Has to be set before close(), because the question is put and answered inside that call: the
    // alert is already recorded on the next line.
    answerOK = false;
    window()->close();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, platform::lc(QStringLiteral("scanner.busy.title")));
    EXPECT_EQ(alerts[0].informativeText, platform::lc(QStringLiteral("scanner.busy.message")));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(view().busy());

    // The first answer left window and scan as they were, so this close asks again and the total
    // becomes two.
    answerOK = true;
    window()->close();
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_FALSE(window()->isVisible());
    // Cancelled before it was detached: the scan ends without a page.
    auto device = vellumo::zvScannerManager::shared().devices().front();
    auto scanner = std::dynamic_pointer_cast<platform::ScannerDevice>(device);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !scanner->hasOpenSession(); }));
    // A page delivered late would arrive through the event loop, so give it a moment to run before
    // checking that no page came.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(delegate.pages.empty());
    EXPECT_TRUE(lines(vellumo::ZvLogLevel_warning).empty());
}

TEST_F(ScannerWindowTest, TheIconTransformerIsRegisteredOncePerProcess) {
    openWindow();
    EXPECT_TRUE(vellumo::zvScannerWindowController::isTransformerRegistered());
    const auto first = platform::ValueTransformer::valueTransformerForName(
        QString::fromLatin1(vellumo::zvCGImageRefToNSImageTransformer::kName));
    // Two missing transformers would also compare equal below, so the first has to exist.
    ASSERT_TRUE(first);
    // A second setUp() in the same process would show up as a different object under the name if
    // it registered again.
    vellumo::zvScannerWindowController second;
    second.setUp(&delegate);
    EXPECT_EQ(platform::ValueTransformer::valueTransformerForName(
                  QString::fromLatin1(vellumo::zvCGImageRefToNSImageTransformer::kName)),
              first);
    EXPECT_EQ(window()->objectName(), QStringLiteral("zvScannerWindowController"));
}

}  // namespace
