// Scans on SANE's test backend, from the session to the PNG handed on.
#include <gtest/gtest.h>
#include <sane/sane.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "platform/scan/SaneThread.h"
#include "platform/scan/ScanError.h"
#include "platform/scan/ScanTestHelpers.h"

namespace {

using testsupport::ScanOutcome;

constexpr int kDpi = 75;

// Cuts off the fraction: 200 mm at 75 dpi is 590.55 and gives 590. The tests allow one pixel
// either way, since a backend may round differently.
int pixelsFor(double millimetres, int dpi) { return int(millimetres / 25.4 * dpi); }

// Runs one scan to its end. The scan must count as in progress as soon as requestScan returns,
// before the event loop has run, and no longer once completion has been signalled. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value; after a timeout the
// outcome comes back with finished still false.
std::shared_ptr<ScanOutcome> scan(platform::ScannerDevice& device, const platform::ScanSettings& settings) {
    auto outcome = testsupport::watchScan(device);
    device.requestScan(settings);
    EXPECT_TRUE(device.selectedFunctionalUnit()->scanInProgress());
    EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->finished; }, std::chrono::milliseconds(15000)));
    EXPECT_FALSE(device.selectedFunctionalUnit()->scanInProgress());
    return outcome;
}

// Settings for the flatbed at kDpi, with the area left as it is by default; tests change the
// fields they care about afterwards. The extras are pairs of a backend option name and its value
// as text, such as "three-pass" and "yes".
platform::ScanSettings settingsFor(QString mode, int depth, std::vector<std::pair<QString, QString>> extras = {}) {
    platform::ScanSettings settings;
    settings.source = QStringLiteral("Flatbed");
    settings.mode = std::move(mode);
    settings.depth = depth;
    settings.resolution = kDpi;
    settings.extraOptions = std::move(extras);
    return settings;
}

void reinitialiseSane() {
    platform::SaneThread::shared().sync([] { platform::SaneThread::shared().reinitialise(); });
}

// One kind of page and what its PNG must look like. The extras go to the backend as they are, and
// the name becomes part of the test's name.
struct ScanCase {
    const char* name;
    const char* mode;
    int depth;
    std::vector<std::pair<QString, QString>> extras;
    bool color;
    double widthMM;        // of the page
    QRgb expectedPixel;    // at the top left
    bool sixteenBit;
};

class ScanCaseTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCaseTest, ThePageArrivesAsPngOfItsSizeAndResolution) {
    const ScanCase& c = GetParam();
    auto device = testsupport::openTestScanner();
    ASSERT_TRUE(device);
    auto outcome = scan(*device, settingsFor(QString::fromLatin1(c.mode), c.depth, c.extras));
    // The message is built only when the check fails, so the error is dereferenced only when there
    // is one.
    EXPECT_FALSE(outcome->error.has_value()) << platform::scanerror::describe(*outcome->error).toStdString();
    ASSERT_EQ(outcome->pages.size(), 1u);
    QImage image;
    ASSERT_TRUE(image.loadFromData(outcome->pages[0], "PNG"));
    EXPECT_NEAR(image.width(), pixelsFor(c.widthMM, kDpi), 1);
    // The exact height is left open because the hand scanner does not know its own.
    EXPECT_GT(image.height(), 0);
    EXPECT_NEAR(testsupport::dpiOf(image), kDpi, 0.01);
    // Line art may be loaded as a one-bit image, so both mono formats count as gray besides the 8
    // and 16 bit ones.
    const bool gray = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16 ||
                      image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    EXPECT_EQ(gray, !c.color) << image.format();
    // The mask drops the alpha byte, leaving red, green and blue to compare.
    EXPECT_EQ(image.pixel(0, 0) & 0xffffff, c.expectedPixel & 0xffffff);
    // A colour image with 16 bits per channel takes 64 bits per pixel. Gray with 16 bits is told
    // by its format, as its depth of 16 is shared with low-depth colour formats.
    EXPECT_EQ(image.depth() == 64 || image.format() == QImage::Format_Grayscale16, c.sixteenBit);
}

const QString kWhite = QStringLiteral("Solid white");
const QString kPicture = QStringLiteral("test-picture");
// The configured picture is solid black, so cases without a test-picture expect black. Line art is
// tried in both colours, which would reveal inverted bits. ThreePass sends three frames but must
// still arrive as one page.
INSTANTIATE_TEST_SUITE_P(
    TestBackend, ScanCaseTest,
    ::testing::Values(ScanCase{"Color", "Color", 8, {{kPicture, kWhite}}, true, 200, qRgb(255, 255, 255), false},
                      ScanCase{"Gray", "Gray", 8, {}, false, 200, qRgb(0, 0, 0), false},
                      ScanCase{"LineArt", "Gray", 1, {}, false, 200, qRgb(0, 0, 0), false},
                      ScanCase{"LineArtWhite", "Gray", 1, {{kPicture, kWhite}}, false, 200, qRgb(255, 255, 255), false},
                      ScanCase{"Gray16", "Gray", 16, {{kPicture, kWhite}}, false, 200, qRgb(255, 255, 255), true},
                      ScanCase{"Color16", "Color", 16, {{kPicture, kWhite}}, true, 200, qRgb(255, 255, 255), true},
                      ScanCase{"ThreePass", "Color", 8, {{QStringLiteral("three-pass"), QStringLiteral("yes")},
                                                         {kPicture, kWhite}}, true, 200, qRgb(255, 255, 255), false},
                      // Hand-held scanners are 11 cm wide and do not know their height.
                      ScanCase{"HandScanner", "Gray", 8, {{QStringLiteral("hand-scanner"), QStringLiteral("yes")}},
                               false, 110, qRgb(0, 0, 0), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannerDeviceTest, AnA4PageOnALargeEnoughScanner) {
    // The default scanner ends at 200 mm, too small for A4. The new limit must be written before
    // SANE restarts to take effect.
    testsupport::SaneTestConfig::shared().writeTestConf({{"geometry_max", "300.0"}});
    reinitialiseSane();
    auto device = testsupport::openTestScanner();
    // The open scanner keeps the values it started with, so the defaults can go back already.
    // Doing it before the first ASSERT restores them even if the test stops there.
    testsupport::SaneTestConfig::shared().writeTestConf();
    ASSERT_TRUE(device);
    EXPECT_NEAR(device->selectedFunctionalUnit()->options().maximumArea.height(), 300, 0.01);
    platform::ScanSettings settings = settingsFor(QStringLiteral("Gray"), 8);
    settings.area = QSizeF(210, 297);
    auto outcome = scan(*device, settings);
    ASSERT_EQ(outcome->pages.size(), 1u);
    const QImage image = QImage::fromData(outcome->pages[0]);
    // 210 mm gives 620 pixels and 297 mm gives 876, cut off from 876.97, so a backend that rounds
    // up to 877 still passes.
    EXPECT_NEAR(image.width(), pixelsFor(210, kDpi), 1);
    EXPECT_NEAR(image.height(), pixelsFor(297, kDpi), 1);
}

TEST(ScannerDeviceTest, TheFeederDeliversItsTenPagesAndEndsWithoutAnError) {
    auto device = testsupport::openTestScanner();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->selectedFunctionalUnit()->options().sources.contains(QStringLiteral("Automatic Document Feeder")));
    platform::ScanSettings settings = settingsFor(QStringLiteral("Gray"), 8);
    settings.source = QStringLiteral("Automatic Document Feeder");
    settings.resolution = 50;
    int busyChanges = 0;
    // Connected before the scan starts, as the first change comes with the request itself.
    QObject::connect(device->selectedFunctionalUnit(), &platform::ScannerFunctionalUnit::scanInProgressChanged,
                     [&] { ++busyChanges; });
    auto outcome = scan(*device, settings);
    // Running out of paper after the tenth page is the normal end of the batch. In the NoDocs case
    // of ReadFailureTest, where no page was delivered, the same status is an error.
    EXPECT_FALSE(outcome->error.has_value());
    EXPECT_EQ(outcome->pages.size(), 10u);
    // Busy once for the whole batch.
    EXPECT_EQ(busyChanges, 2);
}

TEST(ScannerDeviceTest, FileBasedScansGoToNewFilesAndNeverOverAnExistingOne) {
    QTemporaryDir folder;
    // Takes the first name the scanner would use, so the page has to move on to the next number.
    QFile existing(folder.filePath(QStringLiteral("Scan 1.png")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    auto device = testsupport::openTestScanner();
    ASSERT_TRUE(device);
    device->setTransferMode(platform::ScannerDevice::TransferMode::fileBased);
    platform::ScanSettings settings = settingsFor(QStringLiteral("Gray"), 8);
    settings.downloadsDirectory = folder.path();
    auto outcome = scan(*device, settings);
    ASSERT_EQ(outcome->paths.size(), 1u);
    EXPECT_EQ(outcome->paths[0], folder.filePath(QStringLiteral("Scan 2.png")));
    // These bytes were read from the file as the signal arrived, so the file must be complete
    // before its path is announced.
    EXPECT_FALSE(QImage::fromData(outcome->pages[0]).isNull());
    // The content is compared as well, because an emptied file would still exist under its name.
    existing.open(QIODevice::ReadOnly);
    EXPECT_EQ(existing.readAll(), QByteArray("keep"));
}

TEST(ScannerDeviceTest, AnUnwritableFolderHandsThePageOnAsData) {
    QTemporaryDir folder;
    // A plain file stands where the folder should be, so nothing can be created inside it. Unlike
    // missing write permission, this also holds when the tests run as root.
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto device = testsupport::openTestScanner();
    ASSERT_TRUE(device);
    device->setTransferMode(platform::ScannerDevice::TransferMode::fileBased);
    platform::ScanSettings settings = settingsFor(QStringLiteral("Gray"), 8);
    settings.downloadsDirectory = blocker.fileName();
    auto outcome = scan(*device, settings);
    // The page is not lost and no path is reported: it arrives through the same signal with an
    // empty path.
    EXPECT_TRUE(outcome->paths.empty());
    ASSERT_EQ(outcome->pages.size(), 1u);
    EXPECT_FALSE(QImage::fromData(outcome->pages[0]).isNull());
}

TEST(ScannerDeviceTest, ACancelDuringASlowScanDeliversNothing) {
    auto device = testsupport::openTestScanner();
    ASSERT_TRUE(device);
    // The scan() helper would wait for the end, so the outcome is watched directly and the cancel
    // can come in between.
    auto outcome = testsupport::watchScan(*device);
    // The delay and the small read limit stretch the scan, so it is still running when the cancel
    // comes after 300 ms. The check before cancelScan makes sure of that.
    device->requestScan(settingsFor(QStringLiteral("Gray"), 8,
                                    {{QStringLiteral("read-delay"), QStringLiteral("yes")},
                                     {QStringLiteral("read-delay-duration"), QStringLiteral("100000")},
                                     {QStringLiteral("read-limit"), QStringLiteral("yes")},
                                     {QStringLiteral("read-limit-size"), QStringLiteral("512")}}));
    testsupport::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(device->selectedFunctionalUnit()->scanInProgress());
    device->cancelScan();
    ASSERT_TRUE(testsupport::spinUntil([&] { return outcome->finished; }));
    // The lines read so far are thrown away; a cut-off page is not handed on.
    EXPECT_TRUE(outcome->pages.empty());
    ASSERT_TRUE(outcome->error.has_value());
    // A cancel does complete the scan, but with its own error code, so callers can tell it from a
    // success.
    EXPECT_EQ(outcome->error->code(), platform::scanerror::kUserCanceled);
    EXPECT_FALSE(device->selectedFunctionalUnit()->scanInProgress());
}

// The value is the text that makes the backend fail its reads, and the status is the same failure
// as SANE's constant, used to look up the expected message. The code is what the device must
// report for it.
struct ReadFailure {
    const char* name;
    const char* value;
    long long code;
    SANE_Status status;
};

class ReadFailureTest : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailureTest, ReadStatusesBecomeTheViewsCodesWithSanesText) {
    const ReadFailure& c = GetParam();
    auto device = testsupport::openTestScanner();
    ASSERT_TRUE(device);
    // A page small enough for the backend's reader to finish before the
    // failure is answered: the test backend ends a running reader with
    // pthread_cancel, which can leave a malloc lock taken.
    auto outcome = scan(*device, settingsFor(QStringLiteral("Gray"), 8,
                                             {{QStringLiteral("read-return-value"), QString::fromLatin1(c.value)},
                                              {QStringLiteral("br-x"), QStringLiteral("20")},
                                              {QStringLiteral("br-y"), QStringLiteral("20")}}));
    EXPECT_TRUE(outcome->pages.empty());
    ASSERT_TRUE(outcome->error.has_value());
    EXPECT_EQ(outcome->error->code(), c.code);
    EXPECT_EQ(platform::scanerror::describe(*outcome->error), QString::fromUtf8(sane_strstatus(c.status)));
}

// CoverOpen and NoMem expect SANE's own status numbers, 8 and 10, while the other failures have
// negative codes of their own. A new case needs the option text and the constant to name the same
// status.
INSTANTIATE_TEST_SUITE_P(
    TestBackend, ReadFailureTest,
    ::testing::Values(ReadFailure{"Jammed", "SANE_STATUS_JAMMED", -9937, SANE_STATUS_JAMMED},
                      ReadFailure{"NoDocs", "SANE_STATUS_NO_DOCS", -9936, SANE_STATUS_NO_DOCS},
                      ReadFailure{"CoverOpen", "SANE_STATUS_COVER_OPEN", 8, SANE_STATUS_COVER_OPEN},
                      ReadFailure{"DeviceBusy", "SANE_STATUS_DEVICE_BUSY", -9931, SANE_STATUS_DEVICE_BUSY},
                      ReadFailure{"Cancelled", "SANE_STATUS_CANCELLED", -9924, SANE_STATUS_CANCELLED},
                      ReadFailure{"IoError", "SANE_STATUS_IO_ERROR", -9925, SANE_STATUS_IO_ERROR},
                      ReadFailure{"NoMem", "SANE_STATUS_NO_MEM", 10, SANE_STATUS_NO_MEM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannerDeviceTest, AScannerHeldOpenElsewhereRefusesTheSession) {
    // Creates the configuration before SANE is first used, in case this test runs alone.
    testsupport::SaneTestConfig::shared();
    SANE_Handle held = nullptr;
    platform::SaneThread::shared().sync([&] {
        // The handle is reported only if the open succeeded, and the close below is matched by
        // handleClosed, so the two calls stay in balance.
        if (sane_open("test:0", &held) == SANE_STATUS_GOOD) platform::SaneThread::shared().handleOpened();
    });
    ASSERT_NE(held, nullptr);
    // Built by hand because openTestScanner waits for a session to open, which cannot happen while
    // the scanner is held.
    platform::ScannerDevice device(QStringLiteral("test:0"), QStringLiteral("Noname"), QStringLiteral("frontend-tester"),
                                   QStringLiteral("virtual device"));
    // The outer optional tells whether an answer has come, the inner one whether it was an error.
    // Empty means still waiting; an answer holding an empty optional means the session opened.
    std::optional<std::optional<platform::Error>> answer;
    QObject::connect(&device, &platform::Device::sessionOpened,
                     [&](const std::optional<platform::Error>& error) { answer = error; });
    device.requestOpenSession();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }));
    // This has_value is the inner one: the answer must contain an error before it can be read.
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->code(), platform::scanerror::kSessionOpenBusy);
    EXPECT_EQ(platform::scanerror::describe(**answer), QStringLiteral("Device busy"));
    EXPECT_FALSE(device.hasOpenSession());
    platform::SaneThread::shared().sync([&] {
        sane_close(held);
        platform::SaneThread::shared().handleClosed();
    });
    // Without the reset the old answer would end the next wait at once. The second request uses
    // the same device object, so a refusal must not keep it from trying again.
    answer.reset();
    device.requestOpenSession();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(device.hasOpenSession());
}

}  // namespace
