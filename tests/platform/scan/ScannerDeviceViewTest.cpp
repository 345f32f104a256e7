// The scan panel on test:0, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "platform/core/UserDefaults.h"
#include "platform/scan/ScanError.h"
#include "platform/scan/ScanTestHelpers.h"
#include "platform/scan/ScannerDeviceView.h"
#include "platform/scan/ScannerDeviceViewDelegate.h"

namespace {

using PageSize = platform::ScannerDeviceView::PageSize;

// Every scanned page adds one entry to both paths and pages, so their indices match. Missing data
// is stored as an empty array, and a page without a file has an empty path.
struct RecordingViewDelegate : platform::ScannerDeviceViewDelegate {
    void didScanToURL(platform::ScannerDeviceView*, const std::optional<QString>& path,
                      const std::optional<QByteArray>& data, const std::optional<platform::Error>&) override {
        paths.push_back(path);
        pages.push_back(data.value_or(QByteArray()));
    }
    void didEncounterError(platform::ScannerDeviceView*, const std::optional<platform::Error>& error) override {
        errors.push_back(error);
    }
    std::vector<std::optional<QString>> paths;
    std::vector<QByteArray> pages;
    std::vector<std::optional<platform::Error>> errors;
};

class ScannerDeviceViewTest : public ::testing::Test {
protected:
    // The settings are stored outside the view and would carry over from one test to the next.
    // Tests that need a stored value set it after this and before attach().
    void SetUp() override {
        for (const char* key : {"IK_ScanResolution", "IK_ScanBitDepth", "IK_ScannerDocumentType", "IK_UseCustomScanSize"}) {
            defaults().removeObject(key);
        }
        view.setDelegate(&delegate);
    }
    // Opens test:0 with the given configuration and hands it to the view. The order matters:
    // openTestScanner restarts SANE, which is when the file is read, and the defaults return
    // before the ASSERT can end the function. The fixture keeps its own pointer, so tests can
    // question the device behind the view.
    void attach(const std::map<std::string, std::string>& conf = {}) {
        testsupport::SaneTestConfig::shared().writeTestConf(conf);
        device = testsupport::openTestScanner();
        testsupport::SaneTestConfig::shared().writeTestConf();
        ASSERT_TRUE(device);
        view.setScannerDevice(device);
    }
    bool scanButtonEnabled() { return view.findChild<QWidget*>(QStringLiteral("scanButton"))->isEnabled(); }
    // Waits for the device to stop being busy. This works because a scan counts as in progress
    // from the moment it is requested; otherwise the wait could end before the scan began.
    void scanAndWait() {
        view.scan();
        ASSERT_TRUE(testsupport::spinUntil([&] { return !device->selectedFunctionalUnit()->scanInProgress(); }));
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    // Declared before the view so that it outlives it, as the view is given a pointer to it.
    RecordingViewDelegate delegate;
    platform::ScannerDeviceView view;
    std::shared_ptr<platform::ScannerDevice> device;
};

// The limit is in millimetres and bounds the scan area both across and down, so the longer side of
// a page decides whether it fits.
struct AreaCase {
    const char* name;
    const char* geometryMax;
    std::vector<PageSize> enabled;
    std::vector<PageSize> disabled;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PageSizeTest : public ScannerDeviceViewTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(PageSizeTest, PagesLargerThanTheScanAreaCannotBeChosen) {
    attach({{"geometry_max", GetParam().geometryMax}});
    for (PageSize size : GetParam().enabled) EXPECT_TRUE(view.isPageSizeEnabled(size)) << size;
    for (PageSize size : GetParam().disabled) EXPECT_FALSE(view.isPageSizeEnabled(size)) << size;
}

// At 200 mm even A5 is too long with 210. At 300 mm A4 (297) and US Letter (279.4) fit, but US
// Legal (355.6) does not. At 400 mm all of them do.
INSTANTIATE_TEST_SUITE_P(
    Areas, PageSizeTest,
    ::testing::Values(AreaCase{"Small", "200.0", {PageSize::wholeArea}, {PageSize::a4, PageSize::usLetter, PageSize::usLegal, PageSize::a5}},
                      AreaCase{"A4Sized", "300.0", {PageSize::wholeArea, PageSize::a4, PageSize::usLetter, PageSize::a5}, {PageSize::usLegal}},
                      AreaCase{"Large", "400.0", {PageSize::wholeArea, PageSize::a4, PageSize::usLetter, PageSize::usLegal, PageSize::a5}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerDeviceViewTest, TheStoredResolutionBecomesTheNearestAllowedOne) {
    // Stored before attach(), because the view matches the setting to the scanner when it gets the
    // device. 310 is not on offer, and 300 is the closest value that is.
    defaults().setInteger("IK_ScanResolution", 310);
    attach();
    auto* resolution = view.findChild<QComboBox*>(QStringLiteral("resolutionPopUp"));
    EXPECT_EQ(resolution->currentData().toInt(), 300);
    EXPECT_EQ(device->selectedFunctionalUnit()->resolution(), 300u);
    // Looked up by value, so the test does not depend on the order of the list. The change must
    // reach both the stored setting and the functional unit.
    resolution->setCurrentIndex(resolution->findData(150));
    EXPECT_EQ(defaults().integerForKey("IK_ScanResolution"), 150);
    EXPECT_EQ(device->selectedFunctionalUnit()->resolution(), 150u);
}

TEST_F(ScannerDeviceViewTest, AStoredPageSizeTooLargeForTheScannerFallsBackToTheWholeArea) {
    // The default scan area ends at 200 mm, so a page 297 mm long cannot be offered.
    defaults().setInteger("IK_ScannerDocumentType", 1);
    attach();
    auto* pageSize = view.findChild<QComboBox*>(QStringLiteral("pageSizePopUp"));
    EXPECT_EQ(pageSize->currentData().toInt(), int(PageSize::wholeArea));
    // Only the user's own choice is stored; the fallback leaves A4 for a larger scanner.
    EXPECT_EQ(defaults().integerForKey("IK_ScannerDocumentType"), 1);
}

TEST_F(ScannerDeviceViewTest, AScanReachesTheDelegateAndFailuresShowSanesText) {
    attach();
    EXPECT_TRUE(scanButtonEnabled());
    // The test scanner has no duplex unit.
    EXPECT_TRUE(view.findChild<QCheckBox*>(QStringLiteral("duplexCheckBox"))->isHidden());
    scanAndWait();
    ASSERT_EQ(delegate.pages.size(), 1u);
    // The view hands pages on in memory here, so there is data but no path.
    EXPECT_FALSE(delegate.paths[0].has_value());
    EXPECT_FALSE(QImage::fromData(delegate.pages[0]).isNull());
    EXPECT_TRUE(delegate.errors.empty());

    // Keeps the failing scans small for the reason given in ReadFailureTest: the backend's reader
    // should be done before the failure is answered.
    const std::pair<QString, QString> smallX{QStringLiteral("br-x"), QStringLiteral("20")};
    const std::pair<QString, QString> smallY{QStringLiteral("br-y"), QStringLiteral("20")};
    view.setExtraOptions({{QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_JAMMED")}, smallX, smallY});
    scanAndWait();
    EXPECT_EQ(view.statusText(), QStringLiteral("Document feeder jammed"));
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0]->code(), platform::scanerror::kFeederJammed);

    view.setExtraOptions({{QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_CANCELLED")}, smallX, smallY});
    scanAndWait();
    // A cancelled scan shows no message, and the text of the jam before it must be gone as well.
    EXPECT_TRUE(view.statusText().isEmpty());
    // Still the page of the first scan; neither failure delivered another.
    EXPECT_EQ(delegate.pages.size(), 1u);
}

TEST_F(ScannerDeviceViewTest, TheAdvancedModeOffersBitDepthAndACustomArea) {
    attach();
    auto* advanced = view.findChild<QWidget*>(QStringLiteral("advancedSettings"));
    EXPECT_TRUE(advanced->isHidden());
    view.setDisplayMode(platform::ScannerDeviceView::DisplayMode::advanced);
    EXPECT_FALSE(advanced->isHidden());
    auto* depth = view.findChild<QComboBox*>(QStringLiteral("depthPopUp"));
    // The test backend offers 1, 8 and 16 bits.
    EXPECT_EQ(depth->count(), 3);
    // Changing the box must store the depth at once, without waiting for a scan.
    depth->setCurrentIndex(depth->findData(16));
    EXPECT_EQ(defaults().integerForKey("IK_ScanBitDepth"), 16);
    view.findChild<QCheckBox*>(QStringLiteral("customAreaCheckBox"))->setChecked(true);
    EXPECT_EQ(defaults().integerForKey("IK_UseCustomScanSize"), 1);
    scanAndWait();
    ASSERT_EQ(delegate.pages.size(), 1u);
    const QImage image = QImage::fromData(delegate.pages[0]);
    // A 16 bit gray image shows that the chosen depth reached the scanner and was not just stored.
    EXPECT_EQ(image.format(), QImage::Format_Grayscale16);
}

TEST_F(ScannerDeviceViewTest, DetachingClosesTheSession) {
    attach();
    view.setScannerDevice(nullptr);
    // The session closes asynchronously, so the test has to wait for it. The fixture's own pointer
    // keeps the device alive to be asked after the view has let go.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !device->hasOpenSession(); }));
    EXPECT_FALSE(scanButtonEnabled());
}

}  // namespace
