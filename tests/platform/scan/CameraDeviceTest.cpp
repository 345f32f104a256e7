// A folder served as a camera through gphoto2's directory driver.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/scan/CameraDevice.h"
#include "support/EventLoop.h"

namespace {

// Returns void because ASSERT_TRUE leaves its function with a plain return. A failed save ends
// this helper, not the SetUp() that called it.
void writeImage(const QString& path, const char* format, QColor color) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path, format));
}

// Each test gets its own temporary folder with two pictures and a text file, written before a
// camera is opened so that they are there to be listed. The folder is deleted with the fixture.
class CameraDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeImage(folder.filePath(QStringLiteral("red.png")), "PNG", Qt::red);
        writeImage(folder.filePath(QStringLiteral("blue.jpg")), "JPEG", Qt::blue);
        // The one file that must not turn up among the media files.
        QFile text(folder.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
    }
    // Opens a session on the folder and returns once it has answered. Failures are reported with
    // EXPECT because ASSERT cannot be used in a function that returns a value, so callers still
    // have to check the camera before relying on it.
    std::shared_ptr<platform::CameraDevice> openCamera() {
        auto camera = std::make_shared<platform::CameraDevice>(QStringLiteral("Directory Browse"),
                                                               QStringLiteral("disk:") + folder.path());
        // Two levels tell three states apart: the outer one is empty until the signal arrives, the
        // inner one is empty when the session opened without an error.
        std::optional<std::optional<platform::Error>> answer;
        QObject::connect(camera.get(), &platform::Device::sessionOpened,
                         [&](const std::optional<platform::Error>& error) { answer = error; });
        // Sent after connecting, so that an answer given straight away is not missed.
        camera->requestOpenSession();
        EXPECT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }));
        // The message is built only on failure, and it looks for an error before reading one,
        // because a timeout leaves no answer at all.
        EXPECT_TRUE(answer && !answer->has_value()) << (answer && *answer ? (*answer)->description().toStdString() : "");
        return camera;
    }
    QTemporaryDir folder;
};

TEST_F(CameraDeviceTest, OnlyThePicturesQtCanReadAreOffered) {
    auto camera = openCamera();
    ASSERT_TRUE(camera->hasOpenSession());
    QStringList names;
    for (const auto& file : camera->mediaFiles()) {
        names << file.name;
        EXPECT_FALSE(file.thumbnail.isNull());
    }
    // Sorted so that the test does not depend on the order in which the camera lists its files.
    names.sort();
    EXPECT_EQ(names, (QStringList{"blue.jpg", "red.png"}));
}

TEST_F(CameraDeviceTest, AnImportedPictureArrivesWithItsData) {
    auto camera = openCamera();
    // Stops here if a picture is missing, since the search below would otherwise leave an empty
    // entry to be requested.
    ASSERT_EQ(camera->mediaFiles().size(), 2);
    platform::CameraFile red;
    for (const auto& file : camera->mediaFiles()) {
        if (file.name == QLatin1String("red.png")) red = file;
    }
    QByteArray received;
    std::optional<platform::Error> failure;
    // A flag of its own, because neither empty data nor a missing error shows whether the signal
    // has arrived.
    bool answered = false;
    QObject::connect(camera.get(), &platform::CameraDevice::didDownloadFile,
                     [&](const platform::CameraFile&, const QByteArray& data, const std::optional<platform::Error>& error) {
                         received = data;
                         failure = error;
                         answered = true;
                     });
    camera->requestDownloadFile(red);
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered; }));
    EXPECT_FALSE(failure.has_value());
    // The PNG is used because it is lossless, so the pixel must be exactly red; a JPEG could come
    // back slightly off.
    EXPECT_EQ(QImage::fromData(received).pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(CameraDeviceTest, APictureThatCameEmptyIsAnErrorNamingIt) {
    auto camera = openCamera();
    ASSERT_EQ(camera->mediaFiles().size(), 2);
    platform::CameraFile red;
    for (const auto& file : camera->mediaFiles()) {
        if (file.name == QLatin1String("red.png")) red = file;
    }
    // Emptied only after the session has listed it, so the request uses an entry made while the
    // file still had content. That puts the failure in the download and not in the listing.
    QFile(folder.filePath(QStringLiteral("red.png"))).resize(0);
    std::optional<platform::Error> failure;
    bool answered = false;
    QObject::connect(camera.get(), &platform::CameraDevice::didDownloadFile,
                     [&](const platform::CameraFile&, const QByteArray&, const std::optional<platform::Error>& error) {
                         failure = error;
                         answered = true;
                     });
    camera->requestDownloadFile(red);
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered; }));
    // Must hold before the error is read on the next line.
    ASSERT_TRUE(failure.has_value());
    // Only the start is compared, so the wording after the file name is free to change.
    EXPECT_TRUE(failure->userInfo().value(QStringLiteral("NSLocalizedDescription")).toString().startsWith(QStringLiteral("red.png: ")));
}

// Needs no fixture, because the model is unknown and the folder does not exist.
TEST(CameraDeviceOpenTest, AnUnknownModelFailsWithGphotosCode) {
    platform::CameraDevice camera(QStringLiteral("No Such Camera 9000"), QStringLiteral("disk:/nonexistent"));
    std::optional<std::optional<platform::Error>> answer;
    QObject::connect(&camera, &platform::Device::sessionOpened,
                     [&](const std::optional<platform::Error>& error) { answer = error; });
    camera.requestOpenSession();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }));
    // The outer value says that an answer came, the inner one that it was an error; both are
    // needed before the code is read.
    ASSERT_TRUE(answer->has_value());
    // gphoto2 reports errors as negative numbers, so the sign is checked without tying the test to
    // one code.
    EXPECT_LT((*answer)->code(), 0);
    EXPECT_FALSE(camera.hasOpenSession());
}

}  // namespace
