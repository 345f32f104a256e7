// The device browser on SANE's test backend and gphoto2's directory camera.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/scan/CameraDevice.h"
#include "platform/scan/DeviceBrowser.h"
#include "platform/scan/DeviceBrowserDelegate.h"
#include "platform/scan/SaneTestConfig.h"
#include "support/EventLoop.h"

namespace {

// Keeps the device pointers in the order the browser reports them, so a test can still ask a
// device for its identifier after its removal. Name changes and selection requests are ignored.
struct RecordingBrowserDelegate : platform::DeviceBrowserDelegate {
    void didAddDevice(platform::DeviceBrowser*, const platform::DevicePointer& device, bool) override {
        added.push_back(device);
    }
    void didRemoveDevice(platform::DeviceBrowser*, const platform::DevicePointer& device, bool) override {
        removed.push_back(device);
    }
    void deviceDidChangeName(platform::DeviceBrowser*, const platform::DevicePointer&) override {}
    void requestsSelectDevice(platform::DeviceBrowser*, const platform::DevicePointer&) override {}
    std::vector<platform::DevicePointer> added;
    std::vector<platform::DevicePointer> removed;
};

class DeviceBrowserTest : public ::testing::Test {
protected:
    // With automatic rescans off, the device list changes only when a test calls rescan(), which
    // keeps the counts of added and removed devices exact. Autodetection is off so that a camera
    // attached to the machine does not join the list.
    void SetUp() override {
        testsupport::SaneTestConfig::shared().writeTestConf();
        browser.setDelegate(&delegate);
        browser.setAutomaticRescans(false);
        browser.setCameraAutodetect(false);
    }
    // The configuration is shared by the whole process, so a changed number_of_devices would
    // otherwise reach the tests that follow.
    void TearDown() override { testsupport::SaneTestConfig::shared().writeTestConf(); }

    // Runs one full scan and returns when it has finished. The first call starts the browser,
    // later calls rescan. The signal is connected before either, so a scan that ends at once is
    // noticed too. It returns void because ASSERT_TRUE needs that.
    void rescan() {
        bool done = false;
        auto connection = QObject::connect(&browser, &platform::DeviceBrowser::rescanFinished, [&] { done = true; });
        if (!browser.isBrowsing()) {
            browser.start();
        } else {
            browser.rescan();
        }
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        // The lambda refers to the local done, so it must not outlive this call.
        QObject::disconnect(connection);
    }
    std::vector<QString> identifiers() const {
        std::vector<QString> names;
        for (const auto& device : browser.devices()) names.push_back(device->identifier());
        return names;
    }

    // Declared before the browser and therefore destroyed after it, since the browser is given a
    // pointer to it.
    RecordingBrowserDelegate delegate;
    platform::DeviceBrowser browser;
};

TEST_F(DeviceBrowserTest, TheTestScannersAppearOnceByTheirSaneNames) {
    rescan();
    // The second scan finds the same two scanners and must report neither of them again: added
    // stays at 2 and removed stays empty.
    rescan();
    EXPECT_EQ(identifiers(), (std::vector<QString>{"test:0", "test:1"}));
    ASSERT_EQ(delegate.added.size(), 2u);
    EXPECT_TRUE(delegate.removed.empty());
    EXPECT_EQ(delegate.added[0]->name(), QStringLiteral("Noname frontend-tester"));
    EXPECT_TRUE(delegate.added[0]->isScanner());
    EXPECT_FALSE(delegate.added[0]->isCamera());
}

TEST_F(DeviceBrowserTest, ADeviceThatGoesIsRemovedAndComesBackAsANewDevice) {
    rescan();
    // Held for the identity check at the end, which compares pointers and not names.
    const platform::DevicePointer first = browser.devices().front();
    testsupport::SaneTestConfig::shared().writeTestConf({{"number_of_devices", "1"}});
    rescan();
    EXPECT_EQ(identifiers(), (std::vector<QString>{"test:0"}));
    ASSERT_EQ(delegate.removed.size(), 1u);
    EXPECT_EQ(delegate.removed[0]->identifier(), QStringLiteral("test:1"));
    testsupport::SaneTestConfig::shared().writeTestConf({{"number_of_devices", "2"}});
    rescan();
    EXPECT_EQ(identifiers(), (std::vector<QString>{"test:0", "test:1"}));
    // Two from the first scan and test:1 once more after its return; test:0 is not reported again.
    EXPECT_EQ(delegate.added.size(), 3u);
    // The scanner that stayed keeps its object.
    EXPECT_EQ(browser.devices().front(), first);
}

TEST_F(DeviceBrowserTest, TheMaskLeavesOutScannersOrCameras) {
    QTemporaryDir folder;
    browser.addCamera(QStringLiteral("Directory Browse"), QStringLiteral("disk:") + folder.path());
    browser.setBrowsedDeviceTypeMask(platform::Device::camera | platform::Device::local);
    rescan();
    // The configuration still names two scanners, so a single entry shows that the mask kept them
    // out.
    ASSERT_EQ(browser.devices().size(), 1u);
    EXPECT_TRUE(browser.devices().front()->isCamera());
    EXPECT_EQ(browser.devices().front()->name(), QStringLiteral("Directory Browse"));
    browser.removeCamera(QStringLiteral("Directory Browse"), QStringLiteral("disk:") + folder.path());
    browser.setBrowsedDeviceTypeMask(0xff03);
    rescan();
    EXPECT_EQ(identifiers(), (std::vector<QString>{"test:0", "test:1"}));
    // The one removal is the camera's. The scanners were not listed under the first mask, so they
    // had nothing to be removed from.
    EXPECT_EQ(delegate.removed.size(), 1u);
}

// Reads only the interval and runs no scan: one minute while hidden, ten seconds while a window is
// shown, and back again.
TEST_F(DeviceBrowserTest, ShownWindowsAreLookedAtMoreOften) {
    EXPECT_EQ(browser.rescanIntervalMilliseconds(), 60000);
    browser.setWindowShown(true);
    EXPECT_EQ(browser.rescanIntervalMilliseconds(), 10000);
    browser.setWindowShown(false);
    EXPECT_EQ(browser.rescanIntervalMilliseconds(), 60000);
}

}  // namespace
