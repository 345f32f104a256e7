/*
 * Follows the squeeze command from its menu through the queued page tasks to the closing summary
 * and notification. Menus and notifications are caught in memory, and most tests skip the menu by
 * handing the controller an action that carries the mode's name as data. The work is queued, so
 * drain() has to come between a choice and any look at the pages. The summary sentence is tested
 * by itself first, because the last test uses the same function to compute what it expects.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include "WorkspaceFixture.h"
#include "app/main_controller/TaskOperation.h"
#include "kits/vellumokit/ScanFixture.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
#include "platform/core/ByteCountFormatter.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/UserNotificationCenter.h"
#include "support/LogCapture.h"

using testsupport::LogCapture;
using testsupport::WorkspaceFixture;
using vellumo::MainViewController;

namespace {

// Catches the menus and notifications of one test.
struct Catcher {
    Catcher() {
        platform::ContextMenu::setPresenter([this](QMenu* menu, QPoint) { menus.emplace_back(menu); });
        platform::UserNotificationCenter::setPoster(
            [this](const platform::UserNotification& notification) { notifications.push_back(notification); });
    }
    // Both callbacks capture this object, so they are removed before it goes.
    ~Catcher() {
        platform::ContextMenu::setPresenter(nullptr);
        platform::UserNotificationCenter::setPoster(nullptr);
    }
    std::vector<QPointer<QMenu>> menus;
    std::vector<platform::UserNotification> notifications;
};

// Separators have no text of their own and are shown as dashes, so their place in the menu can be
// compared too.
QStringList titlesOf(QMenu* menu) {
    QStringList titles;
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QString("---") : action->text());
    return titles;
}

// Chooses a squeeze item with this data, as the menu does.
void choose(WorkspaceFixture& f, const QVariant& data) {
    // The action dies when this function returns, so the controller has to read its data during
    // the call, not in the queued task.
    QAction item;
    item.setData(data);
    f.controller->doSqueezeParam(&item);
}

// Writes the mode straight into the pages without the command, so that a test of removal starts
// from pages that do have one.
void setAllModes(WorkspaceFixture& f, const std::optional<std::string>& mode) {
    for (const auto& meta : f.manager->pageMetas()) {
        ASSERT_TRUE(f.manager->modifyMeta(
            meta.id,
            [&](vellumokit::ZedodAZAPageMeta& m, const vellumokit::ZedodAZAPage&) {
                m.squeezeMode = mode;
                return true;
            },
            false));
    }
}

}  // namespace

TEST(SqueezeSummary, ReportsWholePercentsOfTheLargerBase) {
    // The base is the larger of the old count and the reference: 1000 against a reference of 2000
    // reads as a 50 percent reduction although the old count has not changed. An exact half
    // percent is reported for growth but not for shrinkage: 200 to 201 gives an increase of 1,
    // 1000 to 995 gives nothing. A base of 0 gives no text, even when the new count is 10.
    struct Case {
        std::int64_t oldCount, reference, newCount;
        const char* change;  // null: no notification
        int percent;
    };
    const Case cases[] = {
        {1000, 0, 400, "reduction", 60}, {1000, 0, 994, "reduction", 1}, {1000, 0, 995, nullptr, 0},
        {1000, 0, 1004, nullptr, 0},     {200, 0, 201, "increase", 1},   {1000, 2000, 1000, "reduction", 50},
        {0, 0, 0, nullptr, 0},           {0, -5, 10, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldCount << ", " << c.reference << ", " << c.newCount);
        const auto text = MainViewController::squeezeSummaryText(c.oldCount, c.reference, c.newCount);
        if (c.change == nullptr) {
            EXPECT_FALSE(text) << text->toStdString();
            continue;
        }
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toStdString(), "The file size " + std::string(c.change) + " of " + std::to_string(c.percent) +
                                           "% to " +
                                           platform::ByteCountFormatter::stringFromByteCount(c.newCount).toStdString() +
                                           ".");
    }
}

TEST(Squeeze, TheMenuListsOriginalAndTheModesWhileContinuityIsOff) {
    Catcher catcher;
    WorkspaceFixture f(2);
    // The mode list is shared by the whole process, so it is kept here and put back after the
    // round that empties it.
    const auto saved = vellumokit::squeezeModes();
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        if (empty) vellumokit::setSqueezeModes({});
        f.controller->doSqueeze(nullptr);
        ASSERT_EQ(catcher.menus.size(), empty ? 2u : 1u);
        QMenu* menu = catcher.menus.back();
        // "Original" and the edit item frame the list in both rounds, so an emptied list still
        // gives a usable menu.
        QStringList expected{"Original"};
        for (const auto& mode : vellumokit::squeezeModes()) expected << QString::fromStdString(mode.title);
        expected << "---" << "Edit Squeeze Modes...";
        EXPECT_EQ(titlesOf(menu), expected);
        EXPECT_EQ(menu->actions().front()->data(), QVariant("original"));
        if (!empty) EXPECT_EQ(menu->actions()[1]->data(), QVariant(QString::fromStdString(saved.front().id)));
        EXPECT_TRUE(f.window->disallowContinuity());
        // The presenter never shows the menu, so the signal for its closing is sent by hand.
        // Continuity must be allowed again at that point.
        QMetaObject::invokeMethod(menu, "aboutToHide");
        EXPECT_FALSE(f.window->disallowContinuity());
        // Deferred deletions are not carried out by ordinary event processing outside a running
        // loop, so they are sent explicitly. The QPointer then reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(catcher.menus.back()) << "the closed menu goes";
    }
    vellumokit::setSqueezeModes(saved);

    // Without a document window nothing is shown and the flag stays.
    WorkspaceFixture hidden(1, false);
    // A second controller on the same manager, never given a window. The count stays at the 2
    // menus of the rounds above.
    auto controller = std::make_unique<vellumo::MainViewController>(hidden.manager);
    controller->doSqueeze(nullptr);
    EXPECT_EQ(catcher.menus.size(), 2u);
}

TEST(Squeeze, ChosenItemsReachTheControllerThroughTheWindow) {
    Catcher catcher;
    WorkspaceFixture f(2);
    f.controller->doSqueeze(nullptr);
    ASSERT_EQ(catcher.menus.size(), 1u);
    QAction* ebook = nullptr;
    // Found by its data, which is what the controller acts on, and not by the title shown to the
    // user.
    for (QAction* action : catcher.menus[0]->actions()) {
        if (action->data() == QVariant("ebook")) ebook = action;
    }
    ASSERT_TRUE(ebook);
    ebook->trigger();
    f.drain();
    for (const auto& meta : f.manager->pageMetas()) EXPECT_EQ(meta.squeezeMode, "ebook");
}

TEST(Squeeze, OriginalUnknownAndMissingNamesRemoveTheModes) {
    LogCapture log;
    WorkspaceFixture f(3, false);
    // The last two are no names at all: an empty value and a number. Each has to clear the mode
    // just as "original" does.
    const std::vector<QVariant> choices{QVariant("original"), QVariant("no such mode"), QVariant(), QVariant(7)};
    for (const QVariant& choice : choices) {
        SCOPED_TRACE(choice.toString().toStdString());
        // Set anew for each choice, since the previous round removed the modes and the check would
        // otherwise pass without any work.
        setAllModes(f, "web");
        choose(f, choice);
        f.drain();
        for (const auto& meta : f.manager->pageMetas()) EXPECT_FALSE(meta.squeezeMode);
    }
    // After four removals a known name still has to take effect, so clearing is not simply what
    // happens to every choice.
    choose(f, QVariant("print"));
    f.drain();
    for (const auto& meta : f.manager->pageMetas()) EXPECT_EQ(meta.squeezeMode, "print");
}

// The page tasks come first and the summary waits for them, also when there
// are no pages and when the page tasks were cancelled.
TEST(Squeeze, PageTasksThenTheBarrier) {
    for (int pages : {0, 3}) {
        for (bool cancel : {false, true}) {
            SCOPED_TRACE(testing::Message() << pages << " pages, cancel " << cancel);
            LogCapture log;
            Catcher catcher;
            WorkspaceFixture f(pages, false);
            // Suspended before the choice, so the whole queue can be inspected and cancelled
            // before any task has started.
            f.controller->tasks().setSuspended(true);
            choose(f, QVariant("web"));
            const auto operations = f.controller->tasks().operations();
            // One task per page plus the barrier: 3 pages give 4 operations, no pages give the
            // barrier alone.
            ASSERT_EQ(operations.size(), static_cast<std::size_t>(pages + 1));
            auto barrier = std::dynamic_pointer_cast<vellumo::TaskOperation>(operations.back());
            ASSERT_TRUE(barrier && barrier->barrier());
            // The barrier depends on each page task, which is what makes the summary wait for
            // them.
            EXPECT_EQ(barrier->dependencies().size(), static_cast<std::size_t>(pages));
            if (cancel) f.controller->doCancelAllTasks(nullptr);
            f.controller->tasks().setSuspended(false);
            f.drain();
            int summaries = 0;
            // Adds 1 for each line that begins with the text, as rfind with position 0 looks only
            // at the start.
            for (const auto& line : log.messages(vellumo::ZvLogLevel_info)) summaries += line.rfind("New data ", 0) == 0;
            EXPECT_EQ(summaries, 1);
            // Cancelled page tasks leave their pages without a mode, while the summary above is
            // still written once.
            for (const auto& meta : f.manager->pageMetas()) EXPECT_EQ(meta.squeezeMode.has_value(), !cancel);
            EXPECT_TRUE(catcher.notifications.empty()) << "a mode on generated text pages changes little";
        }
    }
}

TEST(Squeeze, AScanGetsSmallerAndTheUserIsTold) {
    Catcher catcher;
    const std::string scan = fixtures::scanPdf(300);
    // The length is passed along because PDF data may contain zero bytes, which would cut off a
    // plain C string.
    WorkspaceFixture f(0, false, QByteArray(scan.data(), static_cast<qsizetype>(scan.size())));
    const std::int64_t before = f.manager->byteCount();
    choose(f, QVariant("ebook"));
    f.drain();
    const std::int64_t after = f.manager->byteCount();
    // Less than 80 percent of the old size. Multiplying before dividing keeps the integer result
    // close: 1001 gives 800.
    EXPECT_LT(after, before * 8 / 10);
    ASSERT_EQ(catcher.notifications.size(), 1u);
    const auto& notification = catcher.notifications[0];
    EXPECT_EQ(notification.title, "Vellumo");
    EXPECT_EQ(notification.actionButtonTitle, "Open");
    EXPECT_TRUE(notification.soundName.isEmpty());
    // Recomputed from the sizes measured before and after, so the notification has to report the
    // document's real byte counts.
    EXPECT_EQ(notification.subtitle, MainViewController::squeezeSummaryText(before, 0, after));
    EXPECT_TRUE(notification.subtitle.startsWith("The file size reduction of ")) << notification.subtitle.toStdString();
}
