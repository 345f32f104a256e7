/*
 * Checks what a user is told while files are processed and when they are finished. Two tests drive
 * ActionNotifications directly and collect its notifications through a replaced poster, with the
 * delay before progress set to zero or to an hour. The third starts the real program and receives
 * its D-Bus calls in a fake service, which needs this thread's event loop. All of them compare
 * texts and check which notification replaces which.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <vector>

#include "app/action/ActionNotifications.h"
#include "app/action/ActionPrograms.h"
#include "platform/ui/UserNotificationCenter.h"
#include "support/EventLoop.h"

using vellumo::ActionNotifications;
using Outcome = platform::ActionHost::FileOutcome;
using Status = platform::ActionHost::Status;

namespace {

// The desktop's notification service, on a connection of its own.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The parts of a Notify call that the test compares; the other arguments are ignored.
    struct Call {
        uint replacesId = 0;
        QString summary;
        QString body;
    };
    std::vector<Call> calls;

public slots:
    // The parameter types make up the D-Bus signature that callers use, so the unused ones must
    // stay.
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        calls.push_back({replacesId, summary, body});
        // As the notification specification asks, a replacement keeps its id. A new one is
        // numbered after being stored, so the first call after a clear gets 100 + 1 = 101.
        return replacesId != 0 ? replacesId : static_cast<uint>(100 + calls.size());
    }
};

// Takes what the centre delivers instead of the bus.
struct Posted {
    std::vector<platform::UserNotification> notifications;
    Posted() {
        // The poster captures this, so the object must stay in place while it is set. Tests
        // declare it first, so it is destroyed last and still takes whatever the others post while
        // they end.
        platform::UserNotificationCenter::setPoster(
            [this](const platform::UserNotification& notification) { notifications.push_back(notification); });
    }
    // The poster is shared by the process; left set, it would point into a dead object during the
    // next test.
    ~Posted() { platform::UserNotificationCenter::setPoster(nullptr); }
};

Outcome outcome(Status status, std::string destination, std::string message) {
    return {status, std::move(destination), std::move(message)};
}

}  // namespace

TEST(ActionNotifications, AProgressShowsOnceAFileTakesLongAndFollowsTheFilesThenTheOutcomeTakesItsPlace) {
    Posted posted;
    platform::UserNotificationCenter center;
    // With no delay, progress is due as soon as a file begins, but it is still awaited by running
    // the event loop.
    ActionNotifications notifications("Recognise Text", 3, center, std::chrono::milliseconds(0));

    notifications.fileBegan("/home/me/scans/a.pdf");
    ASSERT_TRUE(testsupport::spinUntil([&] { return posted.notifications.size() == 1; }));
    EXPECT_EQ(posted.notifications[0].title, "Recognise Text");
    EXPECT_EQ(posted.notifications[0].informativeText, "Working on a.pdf…");
    // The first notification has nothing to replace; each later one must name its predecessor, so
    // that the screen shows a single one.
    EXPECT_TRUE(posted.notifications[0].replacesIdentifier.isEmpty());

    notifications.fileEnded("/home/me/scans/a.pdf", outcome(Status::done, "/home/me/scans/a.searchable.pdf", ""));
    // Checked without running the loop: the count must be posted within fileEnded itself.
    ASSERT_EQ(posted.notifications.size(), 2u);
    EXPECT_EQ(posted.notifications[1].informativeText, "1 of 3 files done");
    EXPECT_EQ(posted.notifications[1].replacesIdentifier, posted.notifications[0].identifier);

    // The name holds a real escape byte; the "[" ends the hex escape in the literal. The
    // notification must show it as the visible characters \x1b.
    notifications.fileBegan("b\x1b[2J.pdf");
    ASSERT_TRUE(testsupport::spinUntil([&] { return posted.notifications.size() == 3; }));
    EXPECT_EQ(posted.notifications[2].informativeText, "1 of 3 files done\nWorking on b\\x1b[2J.pdf…");
    notifications.fileEnded("b\x1b[2J.pdf", outcome(Status::failed, "", "the PDF is encrypted"));
    // This file begins and ends without the loop running in between, so its zero delay gets no
    // chance to elapse.
    notifications.fileBegan("c.pdf");
    notifications.fileEnded("c.pdf", outcome(Status::noReduction, "", "no reduction, nothing written"));

    notifications.finish();
    // Three were posted before b ended, and the outcome is the last, so just one progress
    // notification may lie between them.
    ASSERT_EQ(posted.notifications.size(), 5u);
    const auto& closing = posted.notifications.back();
    // Only the failed file counts: a file without reduction is listed with its message but is no
    // failure.
    EXPECT_EQ(closing.title, "Recognise Text: 1 of 3 files failed");
    EXPECT_EQ(closing.informativeText,
              "a.pdf → a.searchable.pdf\nb\\x1b[2J.pdf: the PDF is encrypted\nc.pdf: no reduction, nothing written");
    EXPECT_EQ(closing.replacesIdentifier, posted.notifications[3].identifier);
    EXPECT_FALSE(closing.hasActionButton);
}

// When no file outlasts the delay, the closing notification is the only one and replaces nothing.
// The cases also fix the title when all files end alike: "done" or "failed", without a count.
TEST(ActionNotifications, QuickFilesShowOnlyTheOutcome) {
    Posted posted;
    platform::UserNotificationCenter center;
    // A result under another name is shown as "source → result"; one whose destination is the
    // source itself shows its message instead.
    const struct {
        std::vector<Outcome> outcomes;
        const char* title;
        const char* text;
    } cases[] = {
        {{outcome(Status::done, "/d/a.min.pdf", "/d/a.min.pdf (1 MB → 200 kB)"),
          outcome(Status::done, "/d/b.pdf", "replaced (3 MB → 1 MB)")},
         "Squeeze: done",
         "a.pdf → a.min.pdf\nb.pdf: replaced (3 MB → 1 MB)"},
        {{outcome(Status::failed, "", "cannot read the file: No such file"),
          outcome(Status::failed, "", "not able to handle the file")},
         "Squeeze: failed",
         "a.pdf: cannot read the file: No such file\nb.pdf: not able to handle the file"},
    };
    for (const auto& c : cases) {
        // An hour cannot pass during the test, so no progress becomes due.
        ActionNotifications run("Squeeze", 2, center, std::chrono::hours(1));
        // Both cases collect into the same list, so each counts from where the last one ended.
        const std::size_t before = posted.notifications.size();
        run.fileBegan("/d/a.pdf");
        run.fileEnded("/d/a.pdf", c.outcomes[0]);
        run.fileBegan("/d/b.pdf");
        run.fileEnded("/d/b.pdf", c.outcomes[1]);
        run.finish();
        ASSERT_EQ(posted.notifications.size(), before + 1);
        EXPECT_EQ(posted.notifications.back().title, c.title);
        EXPECT_EQ(posted.notifications.back().informativeText, c.text);
        EXPECT_TRUE(posted.notifications.back().replacesIdentifier.isEmpty());
    }
}

// The real program, started as a file manager starts it (standard error no
// terminal), on a private session bus with a fake notification service.
TEST(ActionNotificationsOnTheBus, TheProgramTellsTheOutcomeOfASuccessARefusedFileAndAMix) {
    // Needs a bus on which nobody owns the notification name; on a real desktop the messages would
    // go to its own service. Without such a bus the test is skipped, or fails where the
    // environment variable demands one.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool usable =
        bus.isConnected() && !bus.interface()->isServiceRegistered(platform::UserNotificationCenter::kService);
    if (!usable) {
        if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) FAIL() << "no private session bus";
        GTEST_SKIP() << "no private session bus";
    }
    FakeNotificationService service;
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vellumo-test-notifications");
    // Exporting the slots is what makes Notify callable from the bus. The object comes before the
    // name, so a caller that finds the service also finds the object.
    ASSERT_TRUE(fake.registerObject(platform::UserNotificationCenter::kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(platform::UserNotificationCenter::kService));

    QTemporaryDir dir;
    actiontest::write(dir.filePath("Scan.pdf"), actiontest::scan());
    actiontest::write(dir.filePath("notes.txt"), "no document");
    const struct {
        QStringList files;
        QString title;
        QStringList lines;  // the closing text's lines; a refusal's reason may follow
    } cases[] = {
        {{"Scan.pdf"}, "Squeeze: done", {"Scan.pdf → Scan.min.pdf"}},
        {{"notes.txt"}, "Squeeze: failed", {"notes.txt: not able to handle the file"}},
        {{"Scan.pdf", "notes.txt"},
         "Squeeze: 1 of 2 files failed",
         {"Scan.pdf → Scan.min.pdf", "notes.txt: not able to handle the file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        // An earlier case leaves this result behind; each run must start without it to produce the
        // same name again.
        QFile::remove(dir.filePath("Scan.min.pdf"));
        // Also restarts the fake's numbering, so the first notification of each program gets id
        // 101.
        service.calls.clear();
        // The service answers on this thread: the loop runs while the program does.
        QProcess program;
        program.setWorkingDirectory(dir.path());
        QEventLoop loop;
        QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
        program.start(actiontest::program("vellumo-squeeze"), c.files);
        ASSERT_TRUE(program.waitForStarted());
        loop.exec();
        // One failed file is enough for exit code 1, so the mixed case expects it too.
        EXPECT_EQ(program.exitCode(), c.title.endsWith("done") ? 0 : 1) << program.readAllStandardError().toStdString();

        ASSERT_FALSE(service.calls.empty());
        const auto& closing = service.calls.back();
        EXPECT_EQ(closing.summary, c.title);
        const QStringList lines = closing.body.split('\n');
        // Equal sizes are required before the loop indexes both lists; a refusal's reason must
        // therefore stay on its file's line.
        ASSERT_EQ(lines.size(), c.lines.size()) << closing.body.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();
        // Progress and outcome are one notification on the screen.
        for (std::size_t i = 1; i < service.calls.size(); ++i) EXPECT_EQ(service.calls[i].replacesId, 101u);
    }

    // The name and object are withdrawn while the service still exists, and the named connection
    // is closed, since it would otherwise stay open in the process.
    fake.unregisterService(platform::UserNotificationCenter::kService);
    fake.unregisterObject(platform::UserNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus("vellumo-test-notifications");
}

#include "ActionNotificationsTest.moc"
