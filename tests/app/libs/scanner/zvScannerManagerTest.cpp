// The device list of the process and the icon transformer.
#include <QIcon>

#include "ScannerTestFixture.h"
#include "app/libs/scanner/zvCGImageRefToNSImageTransformer.h"

namespace {

using platform::DevicePointer;

// The two calls with the same name in the first case below give two separate objects, so that case
// can tell a match by identifier from a match by pointer.
DevicePointer fakeScanner(const QString& name, const QString& vendor) {
    return std::make_shared<platform::ScannerDevice>(name, vendor, QString(), QString());
}

// Works on a manager of its own rather than the shared one, so what a case adds or removes stays
// within that case. The fake devices are handed straight to the manager's browser callbacks, with
// a null browser.
class zvScannerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SaneTestConfig::shared();
        // Its own browser announces the test scanners first; the cases below
        // count from there.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !manager.deviceBrowser()->isRescanning(); }));
        // Stopped after the first scan has ended and before the count is taken; an automatic
        // rescan between two checks could otherwise change the list under a case.
        manager.deviceBrowser()->setAutomaticRescans(false);
        // Later sizes are compared with this count, because the test backend's own scanners are
        // already in the list.
        base = manager.devices().size();
    }
    testsupport::LogCapture logs;
    vellumo::zvScannerManager manager;
    std::size_t base = 0;
};

// The second announcement is a new object with the same identifier, so comparing pointers would
// not recognise it. The vector comparison does go by pointer: it shows that the listener heard of
// the first object, and once only.
TEST_F(zvScannerManagerTest, ADeviceAnnouncedTwiceIsHeldAndHeardOfOnce) {
    std::vector<DevicePointer> heard;
    manager.setOnDeviceAdded([&](const DevicePointer& device) { heard.push_back(device); });
    const DevicePointer device = fakeScanner("fake:1", "Fake");
    manager.didAddDevice(nullptr, device, false);
    manager.didAddDevice(nullptr, fakeScanner("fake:1", "Fake"), false);
    EXPECT_EQ(manager.devices().size(), base + 1);
    EXPECT_EQ(heard, std::vector<DevicePointer>{device});
}

// The removal callback does not depend on the device being in the list: the stranger is reported
// although nothing was held, and the count stays at the base.
TEST_F(zvScannerManagerTest, AWithdrawalOfAnUnknownDeviceStillReachesTheListener) {
    std::vector<DevicePointer> heard;
    manager.setOnDeviceRemoved([&](const DevicePointer& device) { heard.push_back(device); });
    const DevicePointer stranger = fakeScanner("fake:9", "Fake");
    manager.didRemoveDevice(nullptr, stranger, false);
    EXPECT_EQ(heard, std::vector<DevicePointer>{stranger});
    EXPECT_EQ(manager.devices().size(), base);
}

// No callback is set here, so both announcements must cope with an empty listener. Looking at the
// last element also fixes that new devices are appended, not sorted in.
TEST_F(zvScannerManagerTest, WithoutAListenerAnnouncementsStillFillAndEmptyTheList) {
    const DevicePointer device = fakeScanner("fake:2", "Fake");
    manager.didAddDevice(nullptr, device, false);
    EXPECT_EQ(manager.devices().back(), device);
    manager.didRemoveDevice(nullptr, device, false);
    EXPECT_EQ(manager.devices().size(), base);
}

TEST_F(zvScannerManagerTest, LinesNameTheDeviceOrAQuestionMark) {
    // An empty vendor, with the other texts empty too, leaves nothing to show, so the line falls
    // back to the question mark and not to the identifier.
    manager.didAddDevice(nullptr, fakeScanner("fake:3", ""), false);
    manager.didAddDevice(nullptr, fakeScanner("fake:4", "Named"), false);
    // A new object carries the new text, and the expected line says Renamed: the name is taken
    // from the device passed in, not from the one held since the add.
    manager.deviceDidChangeName(nullptr, fakeScanner("fake:4", "Renamed"));
    manager.requestsSelectDevice(nullptr, fakeScanner("fake:4", "Named"));
    const auto debug = logs.messages(vellumo::ZvLogLevel_debug);
    for (const char* line : {"zvScannerManager: added ?", "zvScannerManager: added Named",
                             "zvScannerManager: device changed name Renamed", "zvScannerManager: requestsSelect Named"}) {
        EXPECT_NE(std::find(debug.begin(), debug.end(), line), debug.end()) << line;
    }
}

TEST_F(zvScannerManagerTest, TheBrowserLooksForScannersAndCamerasEverywhere) {
    EXPECT_EQ(manager.deviceBrowser()->browsedDeviceTypeMask(), 0xff03u);
    EXPECT_TRUE(manager.deviceBrowser()->isBrowsing());
    const auto info = logs.messages(vellumo::ZvLogLevel_info);
    EXPECT_NE(std::find(info.begin(), info.end(), "zvScannerManager: device browser started"), info.end());
    // An assertion that ends the case, since the next line reads the first element.
    ASSERT_GE(manager.devices().size(), 2u);
    EXPECT_EQ(manager.devices()[0]->identifier(), QStringLiteral("test:0"));
}

struct TransformCase {
    const char* name;
    QVariant value;
    bool givesIcon;
};

class TransformerTest : public ::testing::TestWithParam<TransformCase> {};

// A value that cannot be converted comes back as an invalid variant, not as an empty icon, and
// validity is what each row checks.
TEST_P(TransformerTest, OnlyImagesAndIconsBecomeIcons) {
    vellumo::zvCGImageRefToNSImageTransformer transformer;
    const QVariant result = transformer.transformedValue(GetParam().value);
    EXPECT_EQ(result.isValid(), GetParam().givesIcon);
    EXPECT_FALSE(transformer.allowsReverseTransformation());
    EXPECT_EQ(transformer.transformedValueClass(), QMetaType::fromType<QIcon>());
}

// NullImage is the edge case: the variant itself is valid and holds a QImage, but the image has no
// pixels, so no icon may come of it.
INSTANTIATE_TEST_SUITE_P(Values, TransformerTest,
                         ::testing::Values(TransformCase{"Text", QVariant(QStringLiteral("icon")), false},
                                           TransformCase{"Number", QVariant(42), false},
                                           TransformCase{"Nothing", QVariant(), false},
                                           TransformCase{"NullImage", QVariant(QImage()), false},
                                           TransformCase{"Image", QVariant(QImage(48, 24, QImage::Format_RGB32)), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(zvCGImageRefToNSImageTransformerTest, IconsPassAsTheyAreAndImagesKeepTheirPixelSize) {
    vellumo::zvCGImageRefToNSImageTransformer transformer;
    const QIcon icon(QStringLiteral(":/scan/scanner.svg"));
    // Equal cache keys mean the very same icon data came back, not a copy drawn anew.
    EXPECT_EQ(transformer.transformedValue(QVariant::fromValue(icon)).value<QIcon>().cacheKey(), icon.cacheKey());
    QImage image(48, 24, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QIcon made = transformer.transformedValue(image).value<QIcon>();
    // The 48 by 24 image stays one size of 48 by 24; it is neither made square nor scaled.
    EXPECT_EQ(made.availableSizes(), QList<QSize>{QSize(48, 24)});
}

}  // namespace
