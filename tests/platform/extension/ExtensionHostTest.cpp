#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <set>
#include <thread>
#include <vector>

#include "platform/extension/ItemProvider.h"
#include "platform/extension/ResultPlacement.h"
#include "platform/extension/TemporaryItems.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironment.h"

using platform::ResultPlacement;

namespace {

const QByteArray kPdf = "%PDF-1.7\nfake but shaped like a PDF\n%%EOF\n";

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::set<QString> names(const QString& folder) {
    std::set<QString> all;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        all.insert(name);
    }
    return all;
}

std::filesystem::path p(const QString& path) { return path.toStdString(); }

}  // namespace

TEST(ResultPlacement, ResultsGoBesideUnderAFreeNameOrReplaceAPdfInput) {
    struct Case {
        const char* input;
        QByteArray inputContent;
        const char* resultName;
        std::set<QString> existing;
        const char* destination;
        bool replaced;
    };
    const Case cases[] = {
        {"Scan.pdf", kPdf, "Scan.min.pdf", {}, "Scan.min.pdf", false},
        {"Scan.pdf", kPdf, "Scan.min.pdf", {"Scan.min.pdf", "Scan.min (2).pdf"}, "Scan.min (3).pdf", false},
        {"Scan.pdf", kPdf, "Scan.pdf", {}, "Scan.pdf", true},
        // A non-PDF that would be replaced keeps its place; its PDF goes beside it.
        {"notes", "a JPEG, say", "notes", {}, "notes.pdf", false},
        {"notes", "a JPEG, say", "notes", {"notes.pdf"}, "notes (2).pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.destination);
        QTemporaryDir dir, results;
        const QString input = dir.filePath(c.input);
        write(input, c.inputContent);
        for (const QString& name : c.existing) write(dir.filePath(name), "theirs");
        const QString result = results.filePath(c.resultName);
        const QByteArray made = kPdf + "result";
        write(result, made);
        const auto outcome = ResultPlacement::place(p(input), p(result));
        ASSERT_TRUE(outcome.placed) << outcome.error;
        EXPECT_EQ(outcome.replacedInput, c.replaced);
        EXPECT_EQ(outcome.destination, p(dir.filePath(c.destination)));
        EXPECT_EQ(read(dir.filePath(c.destination)), made);
        for (const QString& name : c.existing) EXPECT_EQ(read(dir.filePath(name)), "theirs");
        if (!c.replaced) EXPECT_EQ(read(input), c.inputContent);
        std::set<QString> expected = c.existing;
        expected.insert(c.input);
        expected.insert(c.destination);
        EXPECT_EQ(names(dir.path()), expected);
    }
}

TEST(ResultPlacement, NewResultsTakeTheUmaskWhichStaysAsItIsForOtherThreads) {
    // A file another thread creates while results are placed keeps the
    // process's mask: placing never changes the mask, not even for a moment.
    const mode_t previous = ::umask(027);
    QTemporaryDir dir, results, others;
    const QString input = dir.filePath("Scan.pdf");
    write(input, kPdf);
    std::atomic<bool> placing{true};
    std::vector<mode_t> otherModes;
    std::thread creator([&] {
        for (int n = 0; placing.load() || n < 50; ++n) {
            const std::string path = others.filePath(QString::number(n)).toStdString();
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            struct stat info {};
            ::fstat(fd, &info);
            otherModes.push_back(info.st_mode & 07777);
            ::close(fd);
            ::unlink(path.c_str());
        }
    });
    std::vector<mode_t> resultModes;
    for (int i = 0; i < 100; ++i) {
        const QString result = results.filePath("Scan.min.pdf");
        write(result, kPdf + "result");
        const auto outcome = ResultPlacement::place(p(input), p(result));
        ASSERT_TRUE(outcome.placed) << outcome.error;
        struct stat info {};
        ::stat(outcome.destination.c_str(), &info);
        resultModes.push_back(info.st_mode & 07777);
        ::unlink(outcome.destination.c_str());
    }
    placing = false;
    creator.join();
    ::umask(previous);
    EXPECT_EQ(std::count(resultModes.begin(), resultModes.end(), mode_t(0640)), 100);
    ASSERT_FALSE(otherModes.empty());
    EXPECT_EQ(std::count(otherModes.begin(), otherModes.end(), mode_t(0640)), std::ptrdiff_t(otherModes.size()));
}

TEST(ResultPlacement, AnInvalidResultIsNotPlacedAndLeavesNothingBehind) {
    QTemporaryDir dir, results;
    const QString input = dir.filePath("Scan.pdf");
    write(input, kPdf);
    const QString result = results.filePath("Scan.pdf");
    write(result, "truncated");
    const auto outcome = ResultPlacement::place(p(input), p(result), [](const std::filesystem::path&, std::string* why) {
        *why = "no pages";
        return false;
    });
    EXPECT_FALSE(outcome.placed);
    EXPECT_NE(outcome.error.find("no pages"), std::string::npos);
    EXPECT_EQ(read(input), kPdf);
    EXPECT_EQ(names(dir.path()), (std::set<QString>{"Scan.pdf"}));
}

TEST(ResultPlacement, OnlyUnlockedTemporaryFilesOfOurOwnAreStale) {
    QTemporaryDir dir;
    write(dir.filePath(".vellumo-part-dead01"), "killed run");
    write(dir.filePath(".vellumo-part-live01"), "running");
    write(dir.filePath(".other-file"), "not ours");
    const int live = ::open(dir.filePath(".vellumo-part-live01").toLocal8Bit().constData(), O_RDONLY);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    EXPECT_EQ(ResultPlacement::removeStaleTemporaryFiles(p(dir.path())), 1);
    ::close(live);
    EXPECT_EQ(names(dir.path()), (std::set<QString>{".vellumo-part-live01", ".other-file"}));
}

TEST(TemporaryItems, FoldersAreFreshPrivateAndRunFoldersOfGoneProcessesAreRemoved) {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    testsupport::ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.path().toStdString());
    platform::Error error;
    auto first = platform::TemporaryItems::newItemReplacementDirectory(&error);
    auto second = platform::TemporaryItems::newItemReplacementDirectory(&error);
    ASSERT_TRUE(first && second) << error.description().toStdString();
    EXPECT_NE(*first, *second);
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A run folder whose lock nobody holds is a killed run's.
    const auto base = platform::TemporaryItems::baseFolder();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->string().rfind(runtime.path().toStdString(), 0), 0u);
    const auto stale = *base / "run-gone00";
    std::filesystem::create_directories(stale / "item-abc");
    write(QString::fromStdString((stale / ".lock").string()), "");
    write(QString::fromStdString((stale / "item-abc" / "copy.pdf").string()), kPdf);
    EXPECT_EQ(platform::TemporaryItems::removeStaleRunFolders(), 1);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(*first));

    EXPECT_FALSE(platform::TemporaryItems::removeItemReplacementDirectory("/tmp"));
    EXPECT_TRUE(platform::TemporaryItems::removeItemReplacementDirectory(*first));
    EXPECT_FALSE(std::filesystem::exists(*first));
    platform::TemporaryItems::removeRunFolder();
    EXPECT_FALSE(std::filesystem::exists(*second));
}

TEST(ItemProvider, InPlaceLoadsGiveTheFileOrAClearError) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("a.pdf");
    write(pdf, kPdf);
    QDir().mkpath(dir.filePath("folder.pdf"));
    struct Case {
        QString path;
        bool loads;
        int code;
    };
    const Case cases[] = {{pdf, true, 0}, {dir.filePath("missing.pdf"), false, ENOENT},
                          {dir.filePath("folder.pdf"), false, EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto provider = platform::ItemProvider::forFile(p(c.path));
        if (c.loads) EXPECT_EQ(provider->registeredTypeIdentifiers(), std::vector<std::string>{"com.adobe.pdf"});
        struct Answer {
            std::mutex mutex;
            bool arrived = false;
            std::optional<std::filesystem::path> url;
            std::optional<platform::Error> error;
        };
        auto answer = std::make_shared<Answer>();
        provider->loadInPlaceFileRepresentation(
            "public.data", [answer](std::optional<std::filesystem::path> url, bool, std::optional<platform::Error> error) {
                std::lock_guard lock(answer->mutex);
                answer->url = url;
                answer->error = error;
                answer->arrived = true;
            });
        ASSERT_TRUE(testsupport::spinUntil([&] {
            std::lock_guard lock(answer->mutex);
            return answer->arrived;
        }));
        std::lock_guard lock(answer->mutex);
        EXPECT_EQ(answer->url.has_value(), c.loads);
        if (!c.loads) {
            ASSERT_TRUE(answer->error);
            EXPECT_EQ(answer->error->code(), c.code);
        }
    }
}
