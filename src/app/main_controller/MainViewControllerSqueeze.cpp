// Squeezing a document: a mode for every page, then a summary of the size.
#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <cmath>
#include <cstdlib>

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_controller/QueueViewControllerLink.h"
#include "app/main_controller/TaskOperation.h"
#include "app/main_window/Window.h"
#include "kits/keshkit/KeshQueue.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
#include "platform/core/ByteCountFormatter.h"
#include "platform/core/LocalizedString.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/ContextMenu.h"

namespace vellumo {
namespace {

// Stands in a menu action's data where the others carry a mode id, so doSqueezeParam can tell
// "take the mode off" from "set this mode".
constexpr const char* kOriginal = "original";
constexpr const char* kOpenPreferencesSqueeze = "doOpenPreferencesSqueeze:";

}  // namespace

// Needs a Window as its host: without one it returns before the flag is set, so no flag is left
// behind. The choice arrives later in doSqueezeParam, through the action.
void MainViewController::doSqueeze(QObject*) {
    log().info("Manual open squeeze menu");
    auto* documentWindow = qobject_cast<Window*>(window());
    if (documentWindow == nullptr) return;
    documentWindow->setDisallowContinuity(true);

    auto* menu = new QMenu(view());
    menu->setObjectName(QStringLiteral("squeezeMenu"));
    // The data carries the id that doSqueezeParam reads back from its sender. The title is
    // localized and serves for display alone.
    auto addItem = [&](const QString& title, const char* selector, const QVariant& data) {
        QAction* action = menu->addAction(title);
        action->setObjectName(QString::fromLatin1(selector));
        action->setData(data);
        platform::ActionRouter::connect(action, selector, documentWindow);
    };
    // "Original" is no mode: choosing it takes the pages' modes off.
    addItem(platform::lc(QStringLiteral("Original")), "doSqueezeParam:", QString::fromLatin1(kOriginal));
    for (const auto& mode : vellumokit::squeezeModes()) {
        addItem(platform::lc(QString::fromStdString(mode.title)), "doSqueezeParam:", QString::fromStdString(mode.id));
    }
    menu->addSeparator();
    addItem(platform::lc(QStringLiteral("Edit Squeeze Modes...")), "doOpenSqueezePreferences:", QVariant());

    // The flag lasts while the menu is open.
    QPointer<Window> owner = documentWindow;
    // Runs on hiding and again on destruction; clearing the flag twice does no harm. Destruction
    // counts as well because the menu belongs to the view and can go with it without being hidden
    // first. The weak pointer covers a window that is already going.
    auto reopen = [owner] {
        if (owner) owner->setDisallowContinuity(false);
    };
    connect(menu, &QMenu::aboutToHide, documentWindow, reopen);
    connect(menu, &QObject::destroyed, documentWindow, reopen);
    // An action's triggered signal can follow aboutToHide, so the menu and its actions have to
    // outlive this signal. deleteLater waits for the event loop.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // At the pointer, over the controller's view.
    platform::ContextMenu::popUp(menu, QCursor::pos());
}

// The mode stays empty for "original", and equally for an id that getSqueezeMode does not know or
// a sender without string data. An empty mode clears the mode of the pages.
void MainViewController::doSqueezeParam(QObject* sender) {
    log().info("Manual apply chosen squeeze");
    std::optional<std::string> mode;
    const auto* item = qobject_cast<const QAction*>(sender);
    if (item != nullptr && item->data().typeId() == QMetaType::QString) {
        const std::string name = item->data().toString().toStdString();
        if (name != kOriginal) {
            if (auto known = vellumokit::getSqueezeMode(name)) mode = known->id;
        }
    }
    // Taken before any page task is queued, then carried by value through the barrier task to the
    // summary, which needs the size from before this change.
    const std::int64_t oldByteCount = manager()->byteCount();
    for (const auto& meta : manager()->pageMetas()) squeezeForPage(meta.id, mode);
    // After every page task, also on a document without pages.
    addBarrierTask(QStringLiteral("Squeeze Summarize"), [link = link(), oldByteCount](TaskOperation&) {
        // The summary commits the document and notifies the user, so it runs on the main thread.
        // The controller is looked up there and not in the task; if it has gone, the cast yields
        // null and no summary appears.
        keshkit::KeshQueue::main(true, [link, oldByteCount] {
            auto controller = link->lock();
            if (auto* main = dynamic_cast<MainViewController*>(controller.get())) main->showSqueezeSummary(oldByteCount);
        });
    });
}

void MainViewController::squeezeForPage(const std::string& id, const std::optional<std::string>& mode) {
    log().info("Schedule Squeeze for page " + id);
    addTask(QStringLiteral("File Size Reduction"), [manager = manager(), id, mode](TaskOperation&) {
        // Only the mode, on the page's meta as it is when the task runs; a
        // page gone by then is skipped.
        manager->modifyMeta(
            id,
            [&mode](vellumokit::ZedodAZAPageMeta& meta, const vellumokit::ZedodAZAPage&) {
                // An empty mode is assigned like any other, which is how "Original" removes an
                // earlier choice.
                meta.squeezeMode = mode;
                return true;
            },
            false);
    });
}

// Returns no text when there is nothing worth reporting. With an old size of 1000, a reference of
// 800 and a new size of 600, the base is 1000, the ratio 60 and the text reports a reduction of
// 40%.
std::optional<QString> MainViewController::squeezeSummaryText(std::int64_t oldByteCount,
                                                               std::int64_t referenceByteCount,
                                                               std::int64_t newByteCount) {
    const std::int64_t base = std::max(oldByteCount, referenceByteCount);
    // Nothing to compare with (0 / 0 would print "nan%").
    if (base <= 0) return std::nullopt;
    const double ratio = static_cast<double>(newByteCount) * 100.0 / static_cast<double>(base);
    const double rounded = std::round(ratio);
    // Changes that round away stay silent: 99.6 rounds to 100 and gives no text, while 99.4 rounds
    // to 99 and reports 1%.
    if (rounded == 100) return std::nullopt;
    // The rounded difference, so a ratio of 100.5 reports 1%, as the decision did.
    const long long percent = std::llabs(static_cast<long long>(rounded) - 100);
    const QString size = platform::ByteCountFormatter::stringFromByteCount(newByteCount);
    // The unrounded ratio can decide the direction, since a ratio of exactly 100 has already
    // returned above.
    if (ratio < 100) return platform::lcc(QStringLiteral("The file size reduction of %.0f%% to %@."), percent, size);
    return platform::lcc(QStringLiteral("The file size increase of %.0f%% to %@."), percent, size);
}

void MainViewController::showSqueezeSummary(std::int64_t oldByteCount) {
    // Read before the commit, which makes it the new size.
    const std::int64_t referenceByteCount = manager()->referenceByteCount();
    // The new size is read after the commit, so that it describes the committed document and the
    // squeeze modes the tasks have set.
    manager()->commit();
    const std::int64_t newByteCount = manager()->byteCount();
    log().info("New data " + std::to_string(newByteCount) + " vs old " + std::to_string(oldByteCount));
    if (auto subtitle = squeezeSummaryText(oldByteCount, referenceByteCount, newByteCount)) {
        notifyUser(*subtitle);
    }
}

// Passes the request on to the application delegate under another selector. Without a delegate, or
// with one that does not respond to it, nothing happens.
void MainViewController::doOpenSqueezePreferences(QObject* sender) {
    platform::Responder* delegate = platform::ActionRouter::applicationDelegate();
    if (delegate != nullptr && delegate->respondsToAction(kOpenPreferencesSqueeze)) {
        delegate->tryToPerform(kOpenPreferencesSqueeze, sender);
    }
}

}  // namespace vellumo
