/*
 * Drives the share menu from the controller to what leaves the process: scripts first on PATH, a
 * fake portal on the session bus, and the clipboard. The test class catches each menu instead of
 * showing it, and choose() triggers an item in the newest one. The outcome arrives later, so the
 * tests spin until an arguments file, a portal call or a warning appears before they check it. PDF
 * bytes are compared through undated(), since two writes of the same document differ.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "WorkspaceFixture.h"
#include "app/document/SmartDocument.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/PlatformLog.h"
#include "platform/ui/ContextMenu.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

using testsupport::spinUntil;

namespace {

// Stands in for the desktop portal's OpenURI: reads the file it is handed.
class FakeOpenURI : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    QByteArray received;
    QVariantMap options;
    // Qt delivers the call in the thread this object lives in, between two polls of the waiting
    // test. A test that sees the count change therefore also sees the options and the bytes.
    int calls = 0;

public slots:
    // Qt derives the D-Bus signature from these parameter types, so changing one makes the portal
    // call stop matching.
    QDBusObjectPath OpenFile(const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap& given) {
        ++calls;
        options = given;
        QFile file;
        // The D-Bus argument closes its own descriptor when it goes, and AutoCloseHandle closes
        // the one given to QFile. The duplicate gives each its own to close.
        const int own = ::dup(fd.fileDescriptor());
        if (file.open(own, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) received = file.readAll();
        // A fixed request handle. No response signal follows on it, so the caller gets nothing but
        // this return value.
        return QDBusObjectPath("/org/freedesktop/portal/desktop/request/1_1/t");
    }
};

// Fake xdg-email and xdg-open first on PATH: each writes its arguments into
// the folder, one a line, and exits with the given status.
struct FakeTools {
    explicit FakeTools(int status = 0) {
        for (const char* tool : {"xdg-email", "xdg-open"}) {
            QFile script(bin.filePath(tool));
            script.open(QIODevice::WriteOnly);
            // The arguments go to a .part file that is renamed once complete, so a test polling
            // for the .args file never reads half of it. Called with --attach and a path, the
            // script leaves two lines. The exit status is set apart from that, so a failing tool
            // still records its arguments.
            script.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/%2.part' && mv '%1/%2.part' '%1/%2.args'\nexit %3\n")
                             .arg(bin.path(), tool)
                             .arg(status)
                             .toUtf8());
            // Closing flushes the text, and Linux refuses to execute a file that is still open for
            // writing.
            script.close();
            QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // No value means the tool has not run yet. An empty list means it ran without arguments, since
    // the blank line printf then writes is skipped.
    std::optional<QStringList> arguments(const char* tool) const {
        QFile file(bin.filePath(QString(tool) + ".args"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Must stay above the PATH member, whose initialiser uses it. Destruction runs the other way,
    // so PATH is restored before the folder is deleted.
    QTemporaryDir bin;
    // The old PATH stays behind the folder because the scripts themselves need mv.
    testsupport::ScopedEnvironment path{"PATH", (bin.path() + ":" + qEnvironmentVariable("PATH")).toStdString()};
};

// A document with its window, as the application opens it.
struct OpenDocument {
    explicit OpenDocument(const QString& file = {}) {
        // A function-local static runs the setup once per process, before the first document is
        // made.
        static const bool defaults = [] {
            vellumo::UserDefaultsVellumo::setupDefaults();
            return true;
        }();
        (void)defaults;
        // Without a path the two generated pages are read straight into the manager, which gives
        // an untitled document with no file behind it.
        if (file.isEmpty()) {
            EXPECT_TRUE(document.manager()->read(testsupport::makeNumberedPdf(2)));
        } else {
            QString error;
            EXPECT_TRUE(document.readFromPath(file, &error)) << error.toStdString();
        }
        document.makeWindowControllers();
        document.showWindows();
        testsupport::WorkspaceFixture::settle();
    }
    // The body runs before the members are destroyed, so queued tasks finish while the document
    // they work on still exists.
    ~OpenDocument() {
        if (auto* controller = document.viewController()) controller->tasks().waitUntilAllOperationsAreFinished();
    }
    vellumo::MainViewController& controller() { return *document.viewController(); }
    vellumo::SmartDocument document;
};

class ShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing is shown on screen. The menus are held as QPointer, so an entry turns null once
        // its menu is deleted.
        platform::ContextMenu::setPresenter([this](QMenu* menu, QPoint at) {
            menus.emplace_back(menu);
            positions.push_back(at);
        });
        // KeshKit's logger takes the platform's lines over when it starts;
        // started first, it leaves them to this test.
        keshkit::KeshLog::sharedObject();
        platform::setPlatformLogSink([this](std::uint8_t level, std::string_view, std::string_view, std::int64_t,
                                            std::string_view message) {
            // The lock lets a line arrive from another thread while the test polls warningLines().
            // The text is copied because the view is only good during the call.
            std::lock_guard lock(mutex);
            if (level == platform::kPlatformLogWarning) warnings.emplace_back(message);
        });
    }
    // Both callbacks capture this fixture, so they have to be taken out before it is destroyed.
    void TearDown() override {
        platform::ContextMenu::setPresenter(nullptr);
        platform::setPlatformLogSink(nullptr);
    }
    // Opens the share menu and chooses the item.
    void choose(vellumo::MainViewController& controller, const char* item) {
        // Comparing with the earlier count shows that exactly one menu came up, so back() below is
        // the new one.
        const std::size_t before = menus.size();
        controller.tryToPerform("doShare:", nullptr);
        ASSERT_EQ(menus.size(), before + 1);
        QAction* action = menus.back()->findChild<QAction*>(item);
        // A fatal assertion returns from the function it stands in, so this helper must keep its
        // void result.
        ASSERT_TRUE(action) << item;
        action->trigger();
    }
    // Returns a copy made under the lock, so callers can index it freely while more lines come in.
    std::vector<std::string> warningLines() {
        std::lock_guard lock(mutex);
        return warnings;
    }

    // A runtime folder of this test's own: the first share of a process
    // clears the shared copies of earlier runs, and tests run side by side.
    QTemporaryDir runtime;
    // Reads the folder's path, so it has to be declared after the folder.
    testsupport::ScopedEnvironment runtimeFolder{"XDG_RUNTIME_DIR", runtime.path().toStdString()};
    std::vector<QPointer<QMenu>> menus;
    std::vector<QPoint> positions;
    std::mutex mutex;
    std::vector<std::string> warnings;
};

// The mask drops the file type bits, so a regular file compares as plain 0600. If stat fails, the
// zeroed structure gives 0, which equals neither mode expected here.
mode_t modeOf(const QString& path) {
    struct stat facts {};
    ::stat(QFile::encodeName(path).constData(), &facts);
    return facts.st_mode & 07777;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes with their dates blanked: each write of a document stamps its
// pages' metadata with the time.
// Two writes of one document differ only in what depends on the clock: the
// dates, and the file identifier, which is made from the time of the write.
QByteArray undated(QByteArray pdf) {
    static const QRegularExpression date("D:[0-9]{14}");
    static const QRegularExpression identifier("/ID *\\[ *<[0-9a-fA-F]*> *<[0-9a-fA-F]*> *\\]");
    // Latin-1 maps every byte to one character and back, so binary streams in the PDF come through
    // unchanged. UTF-8 would damage them.
    QString text = QString::fromLatin1(pdf);
    text.replace(date, "D:00000000000000");
    text.replace(identifier, "/ID []");
    return text.toLatin1();
}

}  // namespace

TEST_F(ShareTest, AnUntitledDocumentGoesAsAPrivateCopy) {
    FakeTools tools;
    OpenDocument open;
    QWidget* view = open.controller().view();
    // With the pointer far outside the view, the menu has to fall back to the view's top left
    // corner.
    QCursor::setPos(-5000, -5000);
    choose(open.controller(), "sendByEmail");
    EXPECT_EQ(positions.back(), view->mapToGlobal(QPoint(0, 0))) << "the pointer is elsewhere";
    QStringList titles;
    for (QAction* action : menus.back()->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Send by E-mail…", "Open With…", "Copy File"}));

    ASSERT_TRUE(spinUntil([&] { return tools.arguments("xdg-email").has_value(); }));
    const QStringList arguments = *tools.arguments("xdg-email");
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0], "--attach");
    const QString copy = arguments[1];
    EXPECT_EQ(QFileInfo(copy).fileName(), open.document.displayName() + ".pdf");
    // Only the owner may read the copy or enter its folder.
    EXPECT_EQ(modeOf(copy), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(copy).absolutePath()), 0700u);
    EXPECT_EQ(undated(contents(copy)), undated(*open.document.manager()->data()));

    // Copy File: a file list and the file managers' own form.
    choose(open.controller(), "copyFile");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The second share names the same path as the e-mail did, so an unchanged document is offered
    // through one copy.
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(copy)});
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(copy).toEncoded());
    EXPECT_TRUE(warningLines().empty());
}

TEST_F(ShareTest, ASavedDocumentGoesAsItsOwnFile) {
    FakeTools tools;
    QTemporaryDir dir;
    // The space in the name shows that the path reaches the tool as one argument, unsplit.
    const QString path = dir.filePath("Quarterly report.pdf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testsupport::makeNumberedPdf(3));
    }
    OpenDocument open(path);
    ASSERT_EQ(open.document.filePath(), path);
    choose(open.controller(), "openWith");
    // No portal on this bus (or no bus): xdg-open chooses.
    if (QDBusConnection::sessionBus().isConnected() &&
        QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop")) {
        GTEST_SKIP() << "a desktop portal serves this bus";
    }
    ASSERT_TRUE(spinUntil([&] { return tools.arguments("xdg-open").has_value(); }));
    // The path is the document's own, with no copy made for a saved file.
    EXPECT_EQ(*tools.arguments("xdg-open"), QStringList{path});
}

TEST_F(ShareTest, TheDesktopPortalReadsTheFileThroughItsDescriptor) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered("org.freedesktop.portal.Desktop")) {
        // Where the run promises a private bus, its absence is a failure. Elsewhere it only skips.
        if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) FAIL() << "no private session bus";
        GTEST_SKIP() << "needs a private session bus";
    }
    FakeTools tools;
    FakeOpenURI portal;
    // A connection of its own makes the portal a separate peer on the bus, as a real one in
    // another process would be.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vellumo-test-portal");
    // The object is registered before the name, so whoever sees the service can already call it.
    ASSERT_TRUE(fake.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService("org.freedesktop.portal.Desktop"));

    OpenDocument open;
    choose(open.controller(), "openWith");
    ASSERT_TRUE(spinUntil([&] { return portal.calls == 1; }));
    EXPECT_EQ(undated(portal.received), undated(*open.document.manager()->data()));
    EXPECT_EQ(portal.options.value("ask"), QVariant(true));
    // That something did not run can only be checked after giving it time to run.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(tools.arguments("xdg-open")) << "the portal opened it";

    // Later tests in this process look for this name on the bus, so it must be released.
    fake.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("vellumo-test-portal");
}

TEST_F(ShareTest, FailuresAreWarningsAndNoPagesShowNothing) {
    // The status is carried into the expected warning, so 3 here and in the text belong together.
    FakeTools tools(3);
    OpenDocument open;
    choose(open.controller(), "sendByEmail");
    ASSERT_TRUE(spinUntil([&] { return !warningLines().empty(); }));
    EXPECT_EQ(warningLines()[0], "SharingServicePicker: xdg-email failed with status 3");

    testsupport::LogCapture log;
    vellumo::SmartDocument empty;
    empty.makeWindowControllers();
    empty.showWindows();
    // With no pages the command ends before any menu is presented, and leaves an information line
    // in place of a warning.
    const std::size_t before = menus.size();
    empty.viewController()->doShare(nullptr);
    EXPECT_EQ(menus.size(), before);
    const auto infos = log.messages(vellumo::ZvLogLevel_info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Share: the document has no pages"), infos.end());
}

#include "ShareTest.moc"
