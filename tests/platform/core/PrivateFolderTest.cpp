/*
 * Checks three helpers against the real system: one that makes a folder private, one that turns an
 * errno value into an error object, and one that draws random identifiers. The folder test lays
 * out its fixtures in a temporary directory, then sends a table of names through the same call and
 * compares the result, the reason given and the mode left behind. The identifier test also works
 * from a table, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/PrivateFolder.h"
#include "platform/core/RandomIdentifier.h"

namespace fs = std::filesystem;
using platform::PrivateFolder;

namespace {

// Uses lstat, so a link would be judged by itself and not by its target. The mask drops the file
// type and keeps the mode bits, so 040755 becomes 0755. A failed lstat gives 0, which equals
// neither mode expected below.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

TEST(PrivateFolder, MakesOrClosesOurFolderAndRefusesLinksFilesAndOthersFolders) {
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    // The modes are set by chmod afterwards because create_directory is subject to the umask.
    // Starting at 0755 makes the change to 0700 visible.
    fs::create_directory(base / "open");
    ::chmod((base / "open").c_str(), 0755);
    fs::create_directory(base / "target");
    ::chmod((base / "target").c_str(), 0755);
    fs::create_directory_symlink(base / "target", base / "link");
    const int file = ::open((base / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    const struct {
        const char* name;
        bool made;
        const char* why;  // part of the reason when refused
    } cases[] = {
        {"missing", true, ""},
        {"open", true, ""},
        {"link", false, "not a folder of its own"},
        {"file", false, "not a folder of its own"},
        {"missing-parent/child", false, "cannot make"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(PrivateFolder::make(base / c.name, &why), c.made) << why;
        if (c.made) {
            EXPECT_EQ(modeOf(base / c.name), 0700u);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    // The link's target keeps its mode: nothing was changed through the link.
    EXPECT_EQ(modeOf(base / "target"), 0755u);

    // A folder of someone else, where this test may hand one over.
    if (::geteuid() == 0) {
        fs::create_directory(base / "theirs");
        // Only root may give a folder away, hence the check above. The new owner differs from the
        // effective user 0, which is what makes the folder foreign.
        ASSERT_EQ(::lchown((base / "theirs").c_str(), 65534, 65534), 0);
        std::string why;
        EXPECT_FALSE(PrivateFolder::make(base / "theirs", &why));
        EXPECT_NE(why.find("belongs to someone else"), std::string::npos) << why;
    }
}

TEST(ErrorOfASystemCall, CarriesTheCodeItsTextAndThePath) {
    const platform::Error error = platform::Error::posix(ENOENT, "/no/such/file");
    EXPECT_EQ(error.domain(), "POSIXErrorDomain");
    EXPECT_EQ(error.code(), ENOENT);
    // The text depends on the locale, so the expectation asks strerror too.
    EXPECT_EQ(error.userInfo().value("NSLocalizedDescription").toString(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(error.userInfo().value("NSFilePath").toString(), "/no/such/file");
}

TEST(RandomIdentifier, GivesItsLengthOfItsAlphabetAndNeverTheSameTwice) {
    const struct {
        std::size_t length;
        std::string_view alphabet;
    } cases[] = {{16, platform::RandomIdentifier::kHexDigits},
                 {16, platform::RandomIdentifier::kDigitsAndLetters},
                 {40, "ab"}};
    for (const auto& c : cases) {
        std::set<std::string> seen;
        std::set<char> used;
        // The row "ab" with 40 characters has 2^40 possible values. 2000 draws form about two
        // million pairs, so an accidental repeat has a chance of roughly two in a million.
        for (int i = 0; i < 2000; ++i) {
            const std::string id = platform::RandomIdentifier::make(c.length, c.alphabet);
            ASSERT_EQ(id.size(), c.length);
            for (char ch : id) {
                ASSERT_NE(c.alphabet.find(ch), std::string_view::npos) << id;
                used.insert(ch);
            }
            seen.insert(id);
        }
        EXPECT_EQ(seen.size(), 2000u);
        // Each character of the alphabet has to turn up, which would expose an index range that
        // stops one short of the end.
        EXPECT_EQ(used.size(), c.alphabet.size());
    }
}
