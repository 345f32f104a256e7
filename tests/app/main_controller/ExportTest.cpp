/*
 * Runs the copy and export commands of the main view controller in a workspace fixture and checks
 * what they leave behind: the clipboard, notifications, files and log lines. An export test first
 * calls the command, which opens a save panel, then answer(), which closes the panel and drains
 * the task queue. Only after that can the written file be read. Notifications are caught by a
 * poster that is shared by the whole process, so it is installed per test and taken out again.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

#include "WorkspaceFixture.h"
#include "kits/vellumokit/export/SmartFoundDocument.h"
#include "platform/ui/UserNotificationCenter.h"
#include "support/LogCapture.h"

using testsupport::LogCapture;
using testsupport::WorkspaceFixture;
using vellumo::MainViewController;
using vellumo::ZvLogLevel_warning;

namespace {

struct Notifications {
    // The poster keeps a pointer to this object, so the object has to stay where it is until its
    // destructor runs.
    Notifications() {
        platform::UserNotificationCenter::setPoster([this](const platform::UserNotification& n) { posted.push_back(n); });
    }
    // Without this the next notification would be posted into a destroyed object.
    ~Notifications() { platform::UserNotificationCenter::setPoster(nullptr); }
    std::vector<platform::UserNotification> posted;
};

QFileDialog* panelOf(WorkspaceFixture& f) { return f.window->findChild<QFileDialog*>("exportPanel"); }

// Answers the export's save panel with a file (none: Cancel) and waits for the task.
void answer(WorkspaceFixture& f, const std::optional<QString>& path) {
    // A failed ASSERT leaves only this function, and the calling test goes on.
    QFileDialog* panel = panelOf(f);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    if (path) {
        panel->selectFile(*path);
        // done() rather than accept(): accept() would ask before replacing a file.
        static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    } else {
        panel->reject();
    }
    f.drain();
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // The marker keeps a missing file distinct from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

int count(const std::vector<std::string>& lines, const std::string& part) {
    // Counts lines that contain the text, not occurrences within a line.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

}  // namespace

TEST(CopyText, WordsAreSegmentsWithALetterOrDigit) {
    // An apostrophe or a decimal point inside a word does not split it: "don't stop" is 2 and
    // "3.14 is pi" is 3. A run of dots holds no letter or digit and counts 0.
    const std::pair<QString, int> cases[] = {
        {"", 0}, {"Hello,\nworld!\nfoo.", 3}, {"don't stop", 2}, {"3.14 is pi", 3}, {"  ...  ", 0}, {"Grüße, Åse", 2}};
    for (const auto& [text, words] : cases) EXPECT_EQ(MainViewController::wordCount(text), words) << text.toStdString();
}

TEST(CopyText, OnlyPlainTextAndANotificationOfTheWords) {
    LogCapture log;
    Notifications notifications;
    WorkspaceFixture f(3);
    f.controller->doCopyText(nullptr);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Compares the full list of formats, so an added rich text version would fail.
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    EXPECT_EQ(data->text(), "Page 1\nPage 2\nPage 3");
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].title, "Vellumo");
    EXPECT_EQ(notifications.posted[0].subtitle, "The content has been copied.");
    // Three pages of "Page" and a number make 3 × 2 = 6 words.
    EXPECT_EQ(notifications.posted[0].informativeText, "6 words found.");
    EXPECT_EQ(notifications.posted[0].actionButtonTitle, "Open");
    EXPECT_EQ(count(log.messages(vellumo::ZvLogLevel_info), "Manual copy full text"), 1);

    // A page without text: the empty text, 0 words.
    WorkspaceFixture empty(0, true, testsupport::makeNumberedPdf(1, 1, {QSizeF(595, 842), false}));
    empty.controller->doCopyText(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    // The list grows over the whole test, so the second copy is found at index 1.
    ASSERT_EQ(notifications.posted.size(), 2u);
    EXPECT_EQ(notifications.posted[1].informativeText, "0 words found.");

    // No pages: nothing changes.
    QGuiApplication::clipboard()->setText("kept");
    WorkspaceFixture none(0);
    none.controller->doCopyText(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(notifications.posted.size(), 2u);
}

TEST(Export, CancelQueuesNothing) {
    LogCapture log;
    WorkspaceFixture f(2);
    f.controller->doExportJSON(nullptr);
    answer(f, std::nullopt);
    EXPECT_EQ(f.controller->tasks().operationCount(), 0u);
    const auto warnings = log.messages(ZvLogLevel_warning);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the beginning is compared, as the rest describes the particular dialog object.
    EXPECT_EQ(warnings[0].rfind("Cannot get URL QFileDialog(", 0), 0u) << warnings[0];
}

TEST(Export, PlainTextAndJsonReplaceTheChosenFiles) {
    LogCapture log;
    QTemporaryDir dir;
    WorkspaceFixture f(2);
    // The suffix is added when the name has none.
    f.controller->doExportPlainText(nullptr);
    answer(f, dir.filePath("text"));
    EXPECT_EQ(contents(dir.filePath("text.txt")), "Page 1\nPage 2");

    // An existing file is replaced; its permissions stay, and a link keeps
    // pointing at the file it names.
    const QString target = dir.filePath("model.json");
    writeBytes(target, "old");
    // A set of permissions unlike the usual defaults, so a replacement file with fresh permissions
    // would be noticed.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.json")));
    f.controller->doExportJSON(nullptr);
    answer(f, dir.filePath("link.json"));
    EXPECT_TRUE(QFileInfo(dir.filePath("link.json")).isSymLink());
    // Read through the target and not the link, which shows that the write went to the file behind
    // it.
    const auto model = vellumokit::SmartFoundDocument::fromData(contents(target));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->pages.size(), 2u);
    EXPECT_EQ(model->pages[1].text, "Page 2");
    EXPECT_TRUE(contents(target).contains("\n  ")) << "pretty-printed";
    // Qt also reports the rights of the current user. This user owns the file, so the three flags
    // set above come back as five.
    EXPECT_EQ(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser |
                                              QFile::WriteUser);
    EXPECT_TRUE(log.messages(ZvLogLevel_warning).empty());

    // A document without text: an empty file.
    WorkspaceFixture blank(0, true, testsupport::makeNumberedPdf(1, 1, {QSizeF(595, 842), false}));
    // The old text makes an untouched file fail the size check below.
    writeBytes(dir.filePath("blank.txt"), "old text");
    blank.controller->doExportPlainText(nullptr);
    answer(blank, dir.filePath("blank.txt"));
    EXPECT_EQ(QFileInfo(dir.filePath("blank.txt")).size(), 0);
}

// The write fails half-way (the file size limit stops it): the old file is
// left as it was and the queue names the task and the reason.
TEST(Export, AFailedWriteLeavesTheOldFile) {
    LogCapture log;
    QTemporaryDir dir;
    // Forty pages make the JSON longer than the 1000 bytes allowed below, while the old file of
    // 300 bytes fits.
    WorkspaceFixture f(40);
    const QString target = dir.filePath("model.json");
    const QByteArray old(300, 'x');
    writeBytes(target, old);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. When it is ignored, the write that passes the limit
    // returns an error instead, and the export can report it.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    f.controller->doExportJSON(nullptr);
    answer(f, target);
    // The limit holds for the whole process, so it is lifted before anything else is checked or
    // written.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(contents(target), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"model.json"}) << "no partial file left";
    const auto warnings = log.messages(ZvLogLevel_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Some problem inside task 'Export JSON': Cannot write " + target.toStdString() + ": ", 0),
              0u)
        << warnings[0];

    // A folder that cannot hold the file: the same warning, with the reason.
    writeBytes(dir.filePath("plain"), "a file, not a folder");
    // "plain" is a regular file, so "plain/out.txt" cannot be created inside it.
    f.controller->doExportPlainText(nullptr);
    answer(f, dir.filePath("plain/out.txt"));
    const auto later = log.messages(ZvLogLevel_warning);
    EXPECT_EQ(count(later, "Some problem inside task 'Export Plain Text': Cannot write "), 1)
        << (later.empty() ? "" : later.back());
}
