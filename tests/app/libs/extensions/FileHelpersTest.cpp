/*
 * Runs the file helpers against real files, folders and links in a temporary directory and checks
 * results, leftovers on disk and log lines. Two tests build a Scratch tree and walk a table of
 * URLs over it. The removal test also registers a Lines handler with the process-wide log and has
 * to take it off again. The last test steers the runtime folder through the environment and
 * inspects the folder that comes back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"
#include "app/libs/extensions/FileHelpers.h"
#include "kits/keshkit/KeshLog.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnvironment;

namespace {

class Lines : public keshkit::KeshLogHandler {
public:
    void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        // A search that may start only at position 0 is a prefix test, so lines from other parts
        // of the process do not disturb the counts.
        if (message.rfind("#files", 0) != 0) return;
        std::lock_guard lock(mutex_);
        lines.emplace_back(level, std::string(message));
    }
    void flush() override {}
    std::vector<std::pair<int, std::string>> lines;

private:
    std::mutex mutex_;
};

// The tree is deleted along with dir. The target "gone" is never created, which is what makes
// "dangling" dangle.
struct Scratch {
    Scratch() {
        root = dir.path().toStdString();
        std::ofstream(root / "file.txt") << "text";
        fs::create_directory(root / "folder");
        fs::create_symlink(root / "file.txt", root / "link-to-file");
        fs::create_symlink(root / "folder", root / "link-to-folder");
        fs::create_symlink(root / "gone", root / "dangling");
        std::ofstream(root / "locked.txt") << "secret";
        // Taking all permissions off the file does not hinder the cleanup, since removing an entry
        // depends on the rights of its folder.
        fs::permissions(root / "locked.txt", fs::perms::none);
    }
    QUrl url(const std::string& name) const { return QUrl::fromLocalFile(QString::fromStdString((root / name).string())); }
    QTemporaryDir dir;
    fs::path root;
};

}  // namespace

TEST(FileHelpers, IsReadableFile) {
    Scratch scratch;
    const bool root = ::geteuid() == 0;
    const std::vector<std::tuple<std::string, QUrl, bool>> cases{
        {"regular file", scratch.url("file.txt"), true},
        {"link to a file", scratch.url("link-to-file"), true},
        {"folder", scratch.url("folder"), false},
        {"link to a folder", scratch.url("link-to-folder"), false},
        {"missing", scratch.url("missing"), false},
        {"dangling link", scratch.url("dangling"), false},
        {"web URL", QUrl("https://example.com/file.txt"), false},
        {"empty URL", QUrl(), false},
        // Root may read anything, so the unreadable file only fails for others.
        {"unreadable file", scratch.url("locked.txt"), root},
    };
    for (const auto& [name, url, expected] : cases) EXPECT_EQ(vellumo::isReadableFile(url), expected) << name;
}

TEST(FileHelpers, ZvRemoveFileRemovesFilesOnlyAndWarnsOnlyWhenRemovalFails) {
    Scratch scratch;
    auto lines = std::make_shared<Lines>();
    keshkit::KeshLog::sharedObject().addLogHandler(lines);
    struct Case {
        std::string name;
        QUrl url;
        bool removed;
        std::string stays;  // what must still exist afterwards
    };
    // Row order matters: the link to file.txt has to go while its target still exists. With the
    // last two rows swapped, the link would dangle, and a dangling link is expected to be refused.
    const std::vector<Case> cases{
        {"web URL", QUrl("https://example.com/file.txt"), false, ""},
        {"missing", scratch.url("missing"), false, ""},
        {"folder", scratch.url("folder"), false, "folder"},
        {"link to a folder", scratch.url("link-to-folder"), false, "link-to-folder"},
        {"dangling link", scratch.url("dangling"), false, "dangling"},
        {"link to a file", scratch.url("link-to-file"), true, "file.txt"},
        {"file", scratch.url("file.txt"), true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vellumo::zvRemoveFile(c.url), c.removed) << c.name;
        if (c.removed) {
            // symlink_status looks at the link itself. Following it instead would report a
            // leftover link with a missing target as gone.
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.url.toLocalFile().toStdString()))) << c.name;
        }
        if (!c.stays.empty()) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(scratch.root / c.stays))) << c.name;
        }
    }
    // A false result alone is no reason for a line: web URLs, missing files, folders and dangling
    // links are turned down silently.
    EXPECT_TRUE(lines->lines.empty()) << "no line for anything but a failed removal";

    // The kernel's files cannot be removed, not even by root.
    EXPECT_FALSE(vellumo::zvRemoveFile(QUrl::fromLocalFile("/proc/self/status")));
    // The handler comes off before the ASSERT below, which leaves the test on failure and would
    // otherwise keep it registered for later tests.
    keshkit::KeshLog::sharedObject().removeLogHandler(lines);
    ASSERT_EQ(lines->lines.size(), 1u);
    EXPECT_EQ(lines->lines[0].first, 3);
    // Only the start is compared; the reason after the last colon may vary.
    EXPECT_EQ(lines->lines[0].second.rfind("#files zvRemoveFile failed for file:///proc/self/status: ", 0), 0u)
        << lines->lines[0].second;
}

TEST(FileHelpers, AppTemporaryFolderIsPrivateStableAndNamedAfterTheBundle) {
    QTemporaryDir runtime;
    ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.path().toStdString());

    const auto first = vellumo::appTemporaryFolder();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, fs::path(runtime.path().toStdString()) / "vellumo" / "de.marrowin.Vellumo");
    struct stat info {};
    // lstat does not follow links, so the folder check below would fail for a link that merely
    // points to a folder.
    ASSERT_EQ(::lstat(first->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and leaves the permissions: owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(vellumo::appTemporaryFolder(), first) << "the second call finds the folder and does not fail";

    // Without a runtime folder it stays in the user's own cache, not in /tmp.
    ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    // The inner override hides the runtime folder set above, so this call has to choose another
    // place.
    const auto fallback = vellumo::appTemporaryFolder();
    ASSERT_TRUE(fallback.has_value());
    // XDG_CACHE_HOME must be set for the test process, because a string cannot be built from the
    // null that getenv returns for an unset variable.
    const std::string cache = std::getenv("XDG_CACHE_HOME");
    EXPECT_EQ(fallback->string().rfind(cache, 0), 0u) << *fallback;
}
