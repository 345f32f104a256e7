// The add-pages menu's screen capture: the user picks an area, and the
// capture becomes a page like a dropped image file.
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "kits/keshkit/FileManager.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

// ["-s", "/…/X-capture.png"]
std::string describeArguments(const QStringList& arguments) {
    // For the log only: the arguments are quoted but not escaped, and an empty list gives "[]".
    std::string text = "[";
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"' + arguments.at(i).toStdString() + '"';
    }
    return text + "]";
}

}  // namespace

void MainViewController::doAddFromScreenShot(QObject*) {
    log().info("Manual start taking screenshot");
    // Checked before the window is touched, so a second command during a capture changes nothing.
    if (isTakingScreenShot()) return;
    if (!screenCapture_) screenCapture_ = std::make_unique<platform::ScreenCapture>();
    if (platform::Window* owner = window();
        owner != nullptr && UserDefaultsVellumo::shared().boolForKey(vellumokit::ScreenshotOrderOut)) {
        // Wayland has no stacking order a client may change: out of the way means minimised.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            owner->showMinimized();
        } else {
            owner->lower();
        }
        // Set before the folder is looked up, so that the early exit below can undo it through
        // restoreAfterScreenShot.
        orderedOutForScreenShot_ = true;
    }
    const auto folder = keshkit::FileManager::zrTempFolder();
    if (!folder) {
        log().warning("No screenshot taken: there is no temporary folder");
        restoreAfterScreenShot();
        return;
    }
    // A fresh UUID for each capture keeps file names from clashing in the temporary folder.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-capture.png");
    const QString target = QString::fromStdString((*folder / name.toStdString()).string());
    // target is captured by value because the block runs after this method's locals may be gone.
    screenCapture_->start(target, [this, target](const platform::ScreenCapture::Result& result) {
        screenShotEnded(target, result);
    });
}

void MainViewController::screenShotEnded(const QString& target, const platform::ScreenCapture::Result& result) {
    log().info("ScreenCapture done. " + describeArguments(result.arguments));
    // Neither branch returns: a failed or cancelled capture still has to bring the window back and
    // remove its file.
    if (result.status == platform::ScreenCapture::Status::failed) {
        log().warning("No screenshot taken: " + result.reason.toStdString());
    } else if (result.status == platform::ScreenCapture::Status::cancelled) {
        log().info("No screenshot taken: " + result.reason.toStdString());
    }
    // Whether a page is added depends on a readable file at target, not on the status.
    const QUrl url = QUrl::fromLocalFile(target);
    const QFileInfo capture(target);
    // The image is read into memory here, so the file can go at once.
    if (capture.isFile() && capture.isReadable()) addFromUrls({url});
    restoreAfterScreenShot();
    keshkit::FileManager::zrRemoveFile(url);
}

// Also runs when the window was never sent back, and then simply brings it to the front. A closed
// window leaves only the flag to clear.
void MainViewController::restoreAfterScreenShot() {
    orderedOutForScreenShot_ = false;
    platform::Window* owner = window();
    if (owner == nullptr) return;
    // Asked first because showNormal would also take a maximised window out of that state.
    if (owner->isMinimized()) owner->showNormal();
    owner->raise();
    owner->activateWindow();
}

// Only the capture command is decided here, and only while one runs; otherwise the base class
// answers.
bool MainViewController::validateMenuItem(const platform::UserInterfaceItem& item) {
    if (item.action == "doAddFromScreenShot:" && isTakingScreenShot()) return false;
    return PasteboardController::validateMenuItem(item);
}

}  // namespace vellumo
