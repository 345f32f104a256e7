/*
 * Tests revealing files and opening URLs with both ways to the desktop replaced: a fake object
 * takes the file manager's name on the session bus, and an opener lambda records URLs in place of
 * launching anything. A reveal goes out over D-Bus and its outcome comes later, so the tests spin
 * the event loop until a recording vector fills. Opening a URL answers at once through its return
 * value. Log lines are collected as well, since failures are reported there.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <mutex>
#include <string>
#include <vector>

#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "platform/core/PlatformLog.h"
#include "platform/ui/Workspace.h"

namespace {

const QString kService = "org.freedesktop.FileManager1";
const QString kFakeConnection = "vellumo-test-file-manager";

// Stands in for the desktop's file manager, on a connection of its own.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;
    std::vector<QString> startupIds;

public slots:
    // D-Bus callers find this slot by its name and parameter types, a string list and a string, so
    // changing either breaks the match.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown.push_back(uris);
        startupIds.push_back(startupId);
    }
};

// Records the platform log and the URLs handed to the desktop.
class WorkspaceTest : public ::testing::Test {
protected:
    std::vector<QUrl> opened;
    // Set to false to make the desktop refuse a URL; the URL is still recorded in opened.
    bool openerSucceeds = true;
    QTemporaryDir folder;

    // Returns a copy made under the lock, so the caller can read it while the sink goes on
    // appending.
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    void SetUp() override {
        platform::Workspace::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return openerSucceeds;
        });
        platform::setPlatformLogSink(
            [this](std::uint8_t, std::string_view, std::string_view, std::int64_t, std::string_view message) {
                std::lock_guard lock(mutex_);
                log_.emplace_back(message);
            });
    }
    void TearDown() override {
        // Both hooks are static and capture this fixture, so they must be gone before it is
        // destroyed.
        platform::Workspace::setUrlOpener(nullptr);
        platform::setPlatformLogSink(nullptr);
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

private:
    // Guards log_, which the sink writes and logLines reads.
    std::mutex mutex_;
    std::vector<std::string> log_;
};

}  // namespace

TEST_F(WorkspaceTest, RevealShowsTheFilesInTheFileManager) {
    REQUIRE_PRIVATE_SESSION_BUS(kService);
    FakeFileManager fileManager;
    {
        // The connection is kept by Qt under its name, so it outlives this block. The block drops
        // the local handle, because disconnectFromBus closes the connection only once no
        // QDBusConnection object refers to it.
        QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
        ASSERT_TRUE(fake.isConnected());
        ASSERT_TRUE(fake.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fake.registerService(kService));
    }
    ASSERT_TRUE(folder.isValid());
    platform::Workspace::revealInFileManager({path("A report.pdf"), path("ü.pdf")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return !fileManager.shown.empty(); }));
    const QString base = QUrl::fromLocalFile(folder.path()).toString(QUrl::FullyEncoded);
    // The URIs arrive percent-encoded as UTF-8: the space becomes %20 and "ü" becomes the two
    // bytes %C3%BC.
    EXPECT_EQ(fileManager.shown.front(), (QStringList{base + "/A%20report.pdf", base + "/%C3%BC.pdf"}));
    EXPECT_EQ(fileManager.startupIds.front(), "");

    // Once the service has gone, the folder opens instead; by then the first
    // answer has been taken too, and it opened nothing.
    {
        QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
        fake.unregisterService(kService);
        fake.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus(kFakeConnection);
    platform::Workspace::revealInFileManager({path("A report.pdf")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(folder.path())});
    // Still one call, so the second reveal did not reach the fake.
    EXPECT_EQ(fileManager.shown.size(), 1u);
}

TEST_F(WorkspaceTest, WithoutAFileManagerTheFoldersOpen) {
    REQUIRE_PRIVATE_SESSION_BUS(kService);
    QTemporaryDir other;
    // Three files lie in two folders. Each folder opens once, in the order in which it first
    // appears: one.pdf and two.pdf share the first.
    platform::Workspace::revealInFileManager(
        {path("one.pdf"), path("two.pdf"), QDir(other.path()).filePath("three.pdf")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return opened.size() >= 2; }));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(other.path())}));
    const auto lines = logLines();
    // One line for the whole request, not one per folder or file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Workspace: the file manager did not show the items"), std::string::npos);
}

TEST_F(WorkspaceTest, OpenHandsTheUrlToTheDesktop) {
    const QUrl page("https://example.org/help?topic=ocr");
    const QUrl file = QUrl::fromLocalFile(path("log.txt"));
    EXPECT_TRUE(platform::Workspace::open(page));
    EXPECT_TRUE(platform::Workspace::open(file));
    EXPECT_EQ(opened, (std::vector<QUrl>{page, file}));
    EXPECT_TRUE(logLines().empty());

    // From here the opener reports failure, which must show both in the return value and as a
    // single log line.
    openerSucceeds = false;
    EXPECT_FALSE(platform::Workspace::open(page));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Workspace: could not open https://example.org/help?topic=ocr");
}

#include "WorkspaceTest.moc"
