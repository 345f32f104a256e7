/*
 * Runs the file helpers on real temporary folders and checks both what they return and what is
 * left on disk. Covered are file, folder and link tests, types found by name or content, the table
 * of MIME types, removal, copying over an existing target, and the choice of private folders. Most
 * tests build a small tree and then walk a table of cases, printing the case on failure. Where a
 * refusal should be logged, a Warnings handler is added to the shared logger just for the failing
 * calls, and its lines are read after it has been removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/FileManager.h"
#include "kits/keshkit/KeshLog.h"
#include "support/ScopedEnvironment.h"

namespace fs = std::filesystem;
using keshkit::FileManager;
using testsupport::ScopedEnvironment;

namespace {

QUrl fileUrl(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists the direct children only. The names are sorted because directory_iterator promises no
// order, and the tests compare with fixed lists.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so for a link the mode is that of the link itself and not of its target.
mode_t modeOf(const fs::path& path) {
    // Zeroed first, so that a failed lstat yields mode 0, which cannot pass for the expected 0700.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Keeps the nine permission bits and drops the file type: a folder's 040700 becomes 0700.
    return info.st_mode & 0777;
}

// Collects the "#files" messages of level 3 and ignores other lines, so that unrelated logging in
// the same process does not change the counts the tests check.
class Warnings : public keshkit::KeshLogHandler {
public:
    void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        // rfind with position 0 matches at the start of the message only; "#files" further inside
        // a message does not count.
        if (level != 3 || message.rfind("#files", 0) != 0) return;
        std::lock_guard lock(mutex_);
        lines.emplace_back(message);
    }
    void flush() override {}
    std::vector<std::string> lines;

private:
    std::mutex mutex_;
};

// One entry of each kind the tests tell apart: a file, a folder, a link to each, and a link to
// nothing. QTemporaryDir deletes the tree when the struct goes out of scope.
struct Scratch {
    Scratch() : root(dir.path().toStdString()) {
        fixtures::write(root / "file.txt", "text");
        fs::create_directory(root / "folder");
        fs::create_symlink(root / "file.txt", root / "link-to-file");
        fs::create_symlink(root / "folder", root / "link-to-folder");
        // "gone" is never created, so this link exists as an entry while following it finds
        // nothing.
        fs::create_symlink(root / "gone", root / "dangling");
    }
    // Must stay declared before root: members are initialised in declaration order, and root is
    // built from this folder's path.
    QTemporaryDir dir;
    fs::path root;
};

}  // namespace

// Both checks follow links, so a link counts as what it points to. A dangling link, a missing
// path, a web URL and an empty URL are neither file nor folder.
TEST(FileManager, FileAndFolderTests) {
    Scratch scratch;
    struct Case {
        std::string name;
        QUrl url;
        bool isFile;
        bool isDir;
    };
    const std::vector<Case> cases{
        {"file", fileUrl(scratch.root / "file.txt"), true, false},
        {"folder", fileUrl(scratch.root / "folder"), false, true},
        {"link to a file", fileUrl(scratch.root / "link-to-file"), true, false},
        {"link to a folder", fileUrl(scratch.root / "link-to-folder"), false, true},
        {"dangling link", fileUrl(scratch.root / "dangling"), false, false},
        {"missing", fileUrl(scratch.root / "missing"), false, false},
        {"web URL", QUrl("https://example.com/file.txt"), false, false},
        {"empty URL", QUrl(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::zrIsFile(c.url), c.isFile) << c.name;
        EXPECT_EQ(FileManager::zrIsDir(c.url), c.isDir) << c.name;
    }
}

// A file passes when it conforms to at least one listed type: photo.jpg passes for JPEG and PNG
// together. An empty list or an unknown type name matches nothing, and neither a folder nor a
// missing file passes on its suffix.
TEST(FileManager, FilesConformToTypesByNameAndContent) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fixtures::write(root / "doc.pdf", fixtures::pdfBytes());
    fixtures::write(root / "picture.png", fixtures::pngBytes());
    fixtures::write(root / "photo.jpg", fixtures::jpegBytes());
    fixtures::write(root / "scan.tiff", fixtures::tiffBytes());
    fixtures::write(root / "png-without-suffix", fixtures::pngBytes());
    fixtures::write(root / "pdf-without-suffix", fixtures::pdfBytes());
    fixtures::write(root / "page.html", fixtures::htmlBytes());
    fixtures::write(root / "message.eml", fixtures::mailBytes());
    // The number line in front sets this form apart from message.eml; the cases below expect it to
    // conform to the emlx type and not to the plain mail type.
    fixtures::write(root / "message.emlx", "312\n" + fixtures::mailBytes());
    fixtures::write(root / "link.url", "[InternetShortcut]\nURL=https://example.com/\n");
    fixtures::write(root / "notes.txt", "just text\n");
    // A folder named like a PDF, to show that the suffix does not count when the path is no file.
    fs::create_directory(root / "folder.pdf");

    // A mixed list without PDF and URL types: doc.pdf and link.url must fail against it, while
    // photo.jpg passes through the general image type.
    const QStringList intake{keshkit::kUTTypeHTML, keshkit::kUTTypeMailEmail, keshkit::kUTTypeMailEmlx,
                             keshkit::kUTTypeImage};
    struct Case {
        std::string file;
        QStringList types;
        bool conforms;
    };
    // Types may be given as type names or directly as MIME types, as in the application/pdf row.
    // General types take in special ones, so a PNG is an image and a text file is data, but a PNG
    // is not a JPEG.
    const std::vector<Case> cases{
        {"doc.pdf", {keshkit::kUTTypePDF}, true},
        {"doc.pdf", intake, false},
        {"doc.pdf", {"application/pdf"}, true},
        {"pdf-without-suffix", {keshkit::kUTTypePDF}, true},
        {"picture.png", {keshkit::kUTTypeImage}, true},
        {"picture.png", {keshkit::kUTTypePNG}, true},
        {"picture.png", {keshkit::kUTTypeJPEG}, false},
        {"photo.jpg", {keshkit::kUTTypeJPEG, keshkit::kUTTypePNG}, true},
        {"photo.jpg", intake, true},
        {"scan.tiff", {keshkit::kUTTypeImage}, true},
        {"scan.tiff", {keshkit::kUTTypeTIFF}, true},
        {"png-without-suffix", {keshkit::kUTTypeImage}, true},
        {"page.html", intake, true},
        {"page.html", {keshkit::kUTTypeImage}, false},
        {"message.eml", {keshkit::kUTTypeMailEmail}, true},
        {"message.eml", {keshkit::kUTTypeHTML, keshkit::kUTTypeImage}, false},
        {"message.emlx", {keshkit::kUTTypeMailEmlx}, true},
        {"message.emlx", {keshkit::kUTTypeMailEmail}, false},
        {"link.url", {keshkit::kUTTypeURL}, true},
        {"link.url", intake, false},
        {"notes.txt", intake + QStringList{keshkit::kUTTypePDF}, false},
        {"notes.txt", {keshkit::kUTTypeData}, true},
        {"notes.txt", {}, false},
        {"notes.txt", {"no.such.type"}, false},
        {"folder.pdf", {keshkit::kUTTypePDF, keshkit::kUTTypeData}, false},
        {"missing.pdf", {keshkit::kUTTypePDF}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::zrIsFile(fileUrl(root / c.file), c.types), c.conforms)
            << c.file << " " << c.types.join(",").toStdString();
    }
    // Checked apart from the table, whose rows are all turned into local file URLs. A fitting
    // suffix does not help a web URL.
    EXPECT_FALSE(FileManager::zrIsFile(QUrl("https://example.com/doc.pdf"), {keshkit::kUTTypePDF}));
}

// Two names may share one MIME type, as public.url and public.file-url do, so the table cannot be
// read backwards. A name that is already a MIME type, here image/gif, comes back unchanged, and an
// unknown name gives an empty string.
TEST(ContentTypes, OneTableFromTypeNamesToMimeTypes) {
    const std::vector<std::pair<QString, QString>> cases{
        {"com.adobe.pdf", "application/pdf"},
        {"public.png", "image/png"},
        {"public.jpeg", "image/jpeg"},
        {"public.tiff", "image/tiff"},
        {"public.html", "text/html"},
        {"public.url", "text/uri-list"},
        {"public.file-url", "text/uri-list"},
        {"public.url-name", "text/x-moz-url-desc"},
        {"com.apple.mail.email", "message/rfc822"},
        {"com.apple.mail.emlx", "message/x-emlx"},
        {"private.thumbnail-row", "application/x-vellumo-thumbnail-row"},
        {"private.sidecar-pdf", "application/x-vellumo-sidecar-pdf"},
        {"image/gif", "image/gif"},
        {"no.such.type", ""},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(keshkit::ContentTypes::mimeType(name), mime) << name.toStdString();
    EXPECT_TRUE(keshkit::ContentTypes::typeNames().contains("private.thumbnail-row"));
}

// A link is removed as an entry of its own, whether it leads to a folder or to nothing, and its
// target is not touched. A real folder is refused.
TEST(FileManager, ZrRemoveFileRemovesFilesAndLinksButNoFolder) {
    Scratch scratch;
    const std::vector<std::tuple<std::string, QUrl, bool>> cases{
        {"web URL", QUrl("https://example.com/file.txt"), false},
        {"missing", fileUrl(scratch.root / "missing"), false},
        {"folder", fileUrl(scratch.root / "folder"), false},
        {"link to a folder", fileUrl(scratch.root / "link-to-folder"), true},
        {"dangling link", fileUrl(scratch.root / "dangling"), true},
        {"file", fileUrl(scratch.root / "file.txt"), true},
    };
    for (const auto& [name, url, removed] : cases) {
        EXPECT_EQ(FileManager::zrRemoveFile(url), removed) << name;
        if (url.isLocalFile()) {
            // symlink_status looks at the link itself. A plain exists() would follow the dangling
            // link and report it as gone even if it had not been removed. Of all local rows only
            // the folder may still be there afterwards.
            EXPECT_EQ(fs::exists(fs::symlink_status(url.toLocalFile().toStdString())), name == "folder") << name;
        }
    }
    EXPECT_TRUE(fs::is_directory(scratch.root / "folder")) << "the link's target folder stays";
}

// The steps build on each other: old.txt is a file, then a folder, then a file again, and the
// failing calls are checked against the content the last good copy left there. Changing their
// order changes what the later checks mean.
TEST(FileManager, ZrForceCopyReplacesTheTargetWhole) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fixtures::write(root / "new.txt", "new content");
    // Longer than the new content, so that an overwrite without truncation would leave a visible
    // tail.
    fixtures::write(root / "old.txt", "old content that was longer");
    fs::create_directories(root / "source" / "eng");
    fixtures::write(root / "source" / "eng" / "eng.traineddata", "model");
    // The target is relative to the link's own folder, so the copied link leads to the copied
    // model and not back into the source.
    fs::create_symlink("eng/eng.traineddata", root / "source" / "alias");
    // An old subtree with another name than anything in the source; a copy that merged the two
    // trees would leave it standing.
    fs::create_directories(root / "dest" / "tessdata" / "stale");
    fixtures::write(root / "dest" / "tessdata" / "stale" / "old.traineddata", "old model");

    // A file over a file.
    ASSERT_TRUE(FileManager::zrForceCopy(fileUrl(root / "new.txt"), fileUrl(root / "old.txt")));
    EXPECT_EQ(readFile(root / "old.txt"), "new content");
    EXPECT_EQ(readFile(root / "new.txt"), "new content");

    // A file into a folder that does not exist yet.
    ASSERT_TRUE(FileManager::zrForceCopy(fileUrl(root / "new.txt"), fileUrl(root / "made" / "copy.txt")));
    EXPECT_EQ(readFile(root / "made" / "copy.txt"), "new content");

    // A folder tree over a folder: nothing of the old tree is left.
    ASSERT_TRUE(FileManager::zrForceCopy(fileUrl(root / "source"), fileUrl(root / "dest" / "tessdata")));
    EXPECT_EQ(namesIn(root / "dest" / "tessdata"), (std::vector<std::string>{"alias", "eng"}));
    EXPECT_EQ(readFile(root / "dest" / "tessdata" / "eng" / "eng.traineddata"), "model");
    // The link has to arrive as a link, not as a second copy of the file it points to.
    EXPECT_TRUE(fs::is_symlink(root / "dest" / "tessdata" / "alias"));
    EXPECT_EQ(namesIn(root / "dest"), (std::vector<std::string>{"tessdata"})) << "no temporary copy left beside it";

    // A folder over a file, and a file over a folder.
    ASSERT_TRUE(FileManager::zrForceCopy(fileUrl(root / "source"), fileUrl(root / "old.txt")));
    EXPECT_TRUE(fs::is_directory(root / "old.txt"));
    ASSERT_TRUE(FileManager::zrForceCopy(fileUrl(root / "new.txt"), fileUrl(root / "old.txt")));
    EXPECT_EQ(readFile(root / "old.txt"), "new content");

    // Failures leave the target as it was.
    auto warnings = std::make_shared<Warnings>();
    keshkit::KeshLog::sharedObject().addLogHandler(warnings);
    EXPECT_FALSE(FileManager::zrForceCopy(fileUrl(root / "missing"), fileUrl(root / "old.txt")));
    EXPECT_FALSE(FileManager::zrForceCopy(QUrl("https://example.com/x"), fileUrl(root / "old.txt")));
    EXPECT_FALSE(FileManager::zrForceCopy(fileUrl(root / "new.txt"), QUrl("https://example.com/x")));
    // Taken off before lines is read, because the test reads it without the handler's lock.
    keshkit::KeshLog::sharedObject().removeLogHandler(warnings);
    EXPECT_EQ(readFile(root / "old.txt"), "new content");
    // Three calls fail, but only one "#files" line of level 3 comes out of them, so a false result
    // does not always bring such a warning.
    EXPECT_EQ(warnings->lines.size(), 1u);
    // Source and target are the same file. A copy that cleared the target first would lose the
    // content, so the call must succeed and leave the text in place.
    EXPECT_TRUE(FileManager::zrForceCopy(fileUrl(root / "new.txt"), fileUrl(root / "new.txt"))) << "onto itself";
    EXPECT_EQ(readFile(root / "new.txt"), "new content");
}

TEST(FileManager, PrivateApplicationSupportFolderIsInTheDataHome) {
    const auto folder = FileManager::zrPrivateApplicationSupportFolder();
    ASSERT_TRUE(folder.has_value());
    // Relies on XDG_DATA_HOME being set; getenv returns null for a missing variable, and no path
    // can be built from that.
    EXPECT_EQ(*folder, fs::path(std::getenv("XDG_DATA_HOME")) / "vellumo");
    EXPECT_TRUE(fs::is_directory(*folder));
    // The folder exists by now, and a repeated call must accept it and give the same path.
    EXPECT_EQ(FileManager::zrPrivateApplicationSupportFolder(), folder);
}

// The runtime folder is used when its path is absolute, it exists with mode 0700, and its
// "vellumo" entry is absent or a real folder. The rows that break one of these conditions end in
// the fallback below the cache.
TEST(FileManager, TemporaryFoldersArePrivateAndRefuseLinksAndOthersFolders) {
    QTemporaryDir scratch;
    const fs::path root = scratch.path().toStdString();
    const fs::path cache = std::getenv("XDG_CACHE_HOME");
    const fs::path fallback = cache / "vellumo-tmp" / "de.marrowin.Vellumo";
    // Sets the mode with chmod after creation, because the mode that create_directories gives
    // depends on the process's umask.
    auto runtimeAt = [&](const std::string& name, mode_t mode) {
        fs::create_directories(root / name);
        ::chmod((root / name).c_str(), mode);
        return root / name;
    };
    // The links planted below lead here, so anything that shows up in this folder was made by
    // following a link.
    fs::create_directories(root / "elsewhere");
    const fs::path linked = runtimeAt("linked", 0700);
    fs::create_symlink(root / "elsewhere", linked / "vellumo");
    // The runtime folder is private, but the "vellumo" folder in it has mode 0755. As the user's
    // own folder it is tightened to 0700 and used, whereas a runtime folder that is itself 0755 is
    // passed over.
    const fs::path loose = runtimeAt("loose", 0700);
    fs::create_directories(loose / "vellumo");
    ::chmod((loose / "vellumo").c_str(), 0755);
    const fs::path fileInPlace = runtimeAt("file-in-place", 0700);
    fixtures::write(fileInPlace / "vellumo", "not a folder");

    struct Case {
        std::string name;
        // nullopt stands for no XDG_RUNTIME_DIR at all, as opposed to a value that is set but
        // cannot be used.
        std::optional<std::string> runtime;
        fs::path expected;
    };
    const std::vector<Case> cases{
        {"private runtime folder", runtimeAt("good", 0700).string(), root / "good" / "vellumo" / "de.marrowin.Vellumo"},
        {"no runtime folder", std::nullopt, fallback},
        {"relative runtime folder", std::string("relative/run"), fallback},
        {"runtime folder others may enter", runtimeAt("open", 0755).string(), fallback},
        {"missing runtime folder", (root / "missing").string(), fallback},
        {"our folder is a link", linked.string(), fallback},
        {"a file where our folder goes", fileInPlace.string(), fallback},
        {"our folder was left open to others", loose.string(), loose / "vellumo" / "de.marrowin.Vellumo"},
    };
    // Several rows share the fallback path, so the later ones also check that a folder made by an
    // earlier call is accepted again.
    for (const auto& c : cases) {
        ScopedEnvironment environment("XDG_RUNTIME_DIR", c.runtime);
        const auto folder = FileManager::zrTempFolder();
        ASSERT_TRUE(folder.has_value()) << c.name;
        EXPECT_EQ(*folder, c.expected) << c.name;
        // Both levels are checked, the returned folder and its parent, since the "loose" row
        // starts with a parent that is too open.
        EXPECT_EQ(modeOf(*folder), 0700u) << c.name;
        EXPECT_EQ(modeOf(folder->parent_path()), 0700u) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << "nothing was made through the link";

    // The user's own cache is no better when it is a link.
    {
        ScopedEnvironment environment("XDG_RUNTIME_DIR", std::nullopt);
        // With no runtime folder and a link in place of the cache's "vellumo-tmp", neither choice
        // is left. The result must then be empty, not a folder in some third place.
        QTemporaryDir otherCache;
        const fs::path otherRoot = otherCache.path().toStdString();
        fs::create_symlink(root / "elsewhere", otherRoot / "vellumo-tmp");
        ScopedEnvironment cacheHome("XDG_CACHE_HOME", otherRoot.string());
        EXPECT_FALSE(FileManager::zrTempFolder().has_value());
        EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    }
    // A name that leads out of the private folder, or is empty, gives no folder.
    EXPECT_FALSE(FileManager::privateTemporaryFolder("../escape").has_value());
    EXPECT_FALSE(FileManager::privateTemporaryFolder("").has_value());
}

TEST(FileManager, AFolderOfSomeoneElseIsRefused) {
    fs::path foreign;
    QTemporaryDir scratch;
    // The test needs a folder that belongs to another user. Root can make one with chown; an
    // ordinary user cannot give files away and so takes /usr, which root owns.
    if (::geteuid() == 0) {
        // The mode is set to 0700 so that the owner is the only thing wrong with this folder.
        foreign = fs::path(scratch.path().toStdString()) / "foreign";
        fs::create_directory(foreign);
        ::chmod(foreign.c_str(), 0700);
        // Stops the test if chown fails, because the folder would still be the caller's own and
        // the refusal could not be tested.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        foreign = "/usr";  // root's
    }
    auto warnings = std::make_shared<Warnings>();
    keshkit::KeshLog::sharedObject().addLogHandler(warnings);
    EXPECT_FALSE(FileManager::makePrivateFolder(foreign));
    keshkit::KeshLog::sharedObject().removeLogHandler(warnings);
    // Stops here on a wrong count, so that the next line does not index an empty list.
    ASSERT_EQ(warnings->lines.size(), 1u);
    EXPECT_NE(warnings->lines[0].find("belongs to someone else"), std::string::npos) << warnings->lines[0];

    // The counterpart: a missing folder is created with mode 0700, so the refusal above is due to
    // the owner and not to a general failure.
    fs::path mine = fs::path(scratch.path().toStdString()) / "mine";
    EXPECT_TRUE(FileManager::makePrivateFolder(mine));
    EXPECT_EQ(modeOf(mine), 0700u);
}
