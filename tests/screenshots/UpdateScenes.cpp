// The update checker's dialog for a new version ("updates") and the offer to
// move a portable copy into ~/Applications, saved beside it as
// updates-move.png.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>

#include "Scenes.h"
#include "app/libs/app/AppMover.h"
#include "app/libs/app/Updater.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/ProductWebHost.h"
#include "support/LocalHttpServer.h"

namespace screenshots {
namespace {

// Captures two message boxes without anyone answering them. Responders installed in the updater
// and in the application mover receive each box, show it, grab its picture and return no button.
// The update answer comes from a local HTTP server, and its picture goes into a label that the
// scene returns; the mover's picture is saved directly to the output folder. The overrides are set
// before the calls that use them.
QPixmap shown(QMessageBox& box) {
    box.show();
    waitFor(600);
    return box.grab();
}

QWidget* showUpdates() {
    // Kept for the rest of the program: the checker may still be answering.
    static auto* server = new testsupport::LocalHttpServer;
    // Gives the same list for any request that reaches it, whatever the path, so the updater can
    // be pointed at the server's root.
    server->setHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"items": [{"version": "2.0", "build": "200", "title": "Spring release",
            "notes": "Text recognition in more languages.\nSmaller files from Squeeze.\nFaster thumbnails.",
            "page": "https://vellumo.example/download"}]})",
                             "application/json");
    });
    platform::ProductWebHost::setHostOverride(QStringLiteral("vellumo.example"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vellumo"));

    // Static because the caller grabs the label after this function has returned.
    static auto* picture = new QLabel;
    bool answered = false;
    // The picture is taken in here, while the box still exists. Null means that no button was
    // chosen.
    platform::SoftwareUpdater::setAlertResponder([&answered](QMessageBox& box) -> QAbstractButton* {
        picture->setPixmap(shown(box));
        answered = true;
        return nullptr;
    });
    static std::unique_ptr<vellumo::Updater> updater =
        vellumo::Updater::make(platform::mainBundleInfo(), QUrl(QString::fromStdString(server->url("/"))));
    if (!updater) return nullptr;
    updater->check(false);
    // Waits for both: the alert has been captured and the checker has finished with it. A timeout
    // makes the scene fail.
    if (!waitUntil([&] { return answered && !updater->isCheckInProgress(); })) return nullptr;
    // Drops the responder, which refers to the local flag above.
    platform::SoftwareUpdater::setAlertResponder(nullptr);

    // A copy in the downloads folder: the offer, answered with nothing.
    const QString output = QCoreApplication::arguments().value(1);
    vellumo::AppMover::Hooks hooks;
    // A path inside the downloads folder stands in for the running program, so the offer can
    // appear wherever this program really is.
    hooks.programPath = QDir::homePath() + QStringLiteral("/Downloads/Vellumo/bin/vellumo");
    hooks.alertResponder = [output](QMessageBox& box) -> QAbstractButton* {
        const QPixmap alert = shown(box);
        // Saved here because the runner saves only the one widget that a scene returns.
        if (!output.isEmpty()) alert.save(QDir(output).filePath(QStringLiteral("updates-move.png")));
        return nullptr;
    };
    vellumo::AppMover::setHooksForTesting(hooks);
    vellumo::AppMover::moveIfNecessary();
    // Empty hooks remove the made-up path and responder again.
    vellumo::AppMover::setHooksForTesting({});
    platform::ProductWebHost::setHostOverride(std::nullopt);

    // Fits the label to the pixmap just set, so the grab holds the whole dialog.
    picture->adjustSize();
    picture->move(60, 40);
    picture->show();
    waitFor(300);
    return picture;
}

const SceneRegistration updates(QStringLiteral("updates"), showUpdates);

}  // namespace
}  // namespace screenshots
