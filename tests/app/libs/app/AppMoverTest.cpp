/*
 * Exercises AppMover, which moves a portable copy of the program into the user's Applications
 * folder, inside a temporary HOME. Shell scripts take the place of the program and of pkexec and
 * leave their arguments in files that the tests read. Hooks answer the alert, decide what is
 * writable and record quitting and exiting, so the test process survives a move. A test sets its
 * answers before it calls moveIfNecessary and then waits for the recorded start, because the
 * relaunched program is a process of its own. The install and relaunch commands run in a child
 * program and are judged by exit code and output.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "app/action/FileManagerActions.h"
#include "app/libs/app/AppMover.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

namespace {

using vellumo::AppMover;

// A blank, both quotes, a dollar and a backquote: none may reach a shell.
const QString kOddFolder = QStringLiteral("My \"odd\" $copy's `x`");

// Makes the parent folders as well, so callers can name deep paths directly.
bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    // Closed before it becomes executable: the bytes are on disk by then, and Linux refuses to run
    // a file that is still open for writing.
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

// A missing file reads as empty, which the helpers below turn into an empty argument list.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// NUL-separated arguments, as the fake programs record them.
QStringList arguments(const QByteArray& record) {
    QStringList result;
    for (const QByteArray& part : record.split('\0')) result << QString::fromUtf8(part);
    // Each argument ends with a NUL, so two arguments split into three parts, the last one empty.
    // An empty record splits into one empty part and becomes an empty list, the mark of a start
    // without arguments.
    if (!result.isEmpty()) result.removeLast();  // after the last NUL
    return result;
}

// Records its arguments, one file per start, written whole.
const QByteArray kRecordingProgram =
    "#!/bin/sh\n"
    ": > \"$VELLUMO_TEST_RECORDS/.start-$$\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$VELLUMO_TEST_RECORDS/.start-$$\"; done\n"
    "mv \"$VELLUMO_TEST_RECORDS/.start-$$\" \"$VELLUMO_TEST_RECORDS/start-$$\"\n";

// pkexec as the tests need it: records its arguments, answers with the
// status in its folder and, for 0, makes the copy itself.
const QByteArray kFakePkexec =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > \"$FAKE_PKEXEC_DIR/call\"\n"
    "status=$(cat \"$FAKE_PKEXEC_DIR/status\")\n"
    "if [ \"$status\" = 0 ]; then mkdir -p \"$(dirname \"$4\")\" && cp -R \"$3\" \"$4\" || exit 1; fi\n"
    "exit \"$status\"\n";

// Gives each test its own home, a portable copy in a folder with an awkward name, and hooks that
// work on the members below. Tests steer it through answers_ and writable_ and read the outcome
// from alerts_, buttons_, exits_ and terminations_.
class AppMoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Comes before anything that asks for the home folder, so that the move and its checks
        // stay inside the temporary one.
        home_.emplace("HOME", root_.filePath("home").toStdString());
        records_ = root_.filePath("records");
        QDir().mkpath(records_);
        QDir().mkpath(root_.filePath("home"));
        // The Trash lives in the data folder, which a desktop session has.
        QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME"));
        recordsEnv_.emplace("VELLUMO_TEST_RECORDS", records_.toStdString());
        source_ = root_.filePath(kOddFolder + "/Vellumo");
        destination_ = root_.filePath("home/Applications/Vellumo");
        makePortableCopy(source_);
        // An entry left by an earlier test would spoil the checks that none was written.
        QFile::remove(AppMover::desktopEntryPath());
        setHooks();
    }
    void TearDown() override {
        // A process that a test left running is killed and waited for here, before its program
        // file goes with the temporary folder.
        for (QProcess* process : running_) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        // The hooks hold a pointer to this fixture, which is deleted after the test.
        AppMover::setHooksForTesting({});
        // Addresses that stayed set would turn up in the relaunch arguments of a later test.
        AppMover::setLaunchAddresses({});
    }

    // Builds the folder layout that AppMover looks for. Only bin/vellumo records its starts; the
    // three companions just succeed. The desktop entry and the icon are real files, since the
    // moved entry is later given to a validator.
    void makePortableCopy(const QString& copy) {
        ASSERT_TRUE(writeFile(copy + "/bin/vellumo", kRecordingProgram, true));
        for (const char* name : {"vellumo-squeeze", "vellumo-ocr", "vellumo-pdfa"}) {
            ASSERT_TRUE(writeFile(copy + "/bin/" + name, "#!/bin/sh\nexit 0\n", true));
        }
        ASSERT_TRUE(writeFile(copy + "/share/applications/de.marrowin.Vellumo.desktop", readFile(VELLUMO_DESKTOP_ENTRY)));
        ASSERT_TRUE(writeFile(copy + "/share/icons/hicolor/scalable/apps/de.marrowin.Vellumo.svg", readFile(VELLUMO_APP_ICON)));
    }

    void setHooks() {
        AppMover::Hooks hooks;
        hooks.programPath = source_ + "/bin/vellumo";
        hooks.alertResponder = [this](QMessageBox& box) -> QAbstractButton* {
            alerts_.push_back(box.informativeText());
            EXPECT_EQ(box.text(), "Move to Applications Folder");
            // Answers are used up in order, one for each alert. Without one left the answer is to
            // stay, so an alert that a test did not plan for cannot move anything.
            const QString answer = answers_.empty() ? QString("Do Not Move") : answers_.front();
            if (!answers_.empty()) answers_.erase(answers_.begin());
            QAbstractButton* chosen = nullptr;
            buttons_.clear();
            for (QAbstractButton* button : box.buttons()) {
                buttons_.push_back(button->text());
                if (button->text() == answer) chosen = button;
            }
            // Null when no button bears the wanted text.
            return chosen;
        };
        // Only paths under the temporary home can be refused; the source stays writable. The
        // answer does not depend on real permissions, which would not stop a test run as root.
        hooks.isWritable = [this](const QString& path) { return writable_ || !path.startsWith(root_.filePath("home")); };
        hooks.terminate = [this] { ++terminations_; };
        // Records the status and returns, so the code after the exit runs on and the test can
        // check how often it was asked for.
        hooks.exit = [this](int status) { exits_.push_back(status); };
        AppMover::setHooksForTesting(hooks);
    }

    // The starts the fake program recorded, by argument list.
    std::vector<QStringList> starts() {
        std::vector<QStringList> result;
        // A start writes to a name with a leading dot and renames it when complete, so the pattern
        // never meets a half-written record. The order is that of the names, not of the starts.
        for (const QString& name : QDir(records_).entryList({"start-*"}, QDir::Files, QDir::Name)) {
            result.push_back(arguments(readFile(records_ + "/" + name)));
        }
        return result;
    }
    // Waits for at least this many; a test that expects none has to look at starts() itself.
    bool waitForStarts(std::size_t count) {
        return testsupport::spinUntil([&] { return starts().size() >= count; });
    }
    // The caller must keep the result, because PATH leads to the fake program only while it lives.
    // The script takes its third argument as source and its fourth as destination, in the order of
    // the call that AppMover makes.
    std::optional<testsupport::ScopedEnvironment> fakePkexec(int status) {
        const QString bin = root_.filePath("fakebin");
        writeFile(bin + "/pkexec", kFakePkexec, true);
        writeFile(root_.filePath("pkexec/status"), QByteArray::number(status));
        pkexecDir_.emplace("FAKE_PKEXEC_DIR", root_.filePath("pkexec").toStdString());
        return std::optional<testsupport::ScopedEnvironment>(
            std::in_place, "PATH", (bin + ":" + qEnvironmentVariable("PATH")).toStdString());
    }
    QStringList pkexecCall() { return arguments(readFile(root_.filePath("pkexec/call"))); }

    // Declared first and so destroyed last, after the environment values that point into it.
    QTemporaryDir root_;
    std::optional<testsupport::ScopedEnvironment> home_, recordsEnv_, pkexecDir_;
    QString records_, source_, destination_;
    std::vector<QString> answers_;
    std::vector<QString> alerts_;
    std::vector<QString> buttons_;
    std::vector<int> exits_;
    // Owned here and deleted in TearDown.
    std::vector<QProcess*> running_;
    int terminations_ = 0;
    bool writable_ = true;
};

}  // namespace

TEST_F(AppMoverTest, InstalledCopiesAreToldByWholePathComponents) {
    const QString home = QDir::homePath();
    struct Case {
        QString program;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/vellumo", false},
        {"/usr/local/Vellumo/bin/vellumo", false},
        {"/opt/Vellumo/bin/vellumo", false},
        {home + "/Applications/Vellumo/bin/vellumo", false},
        {home + "/Applications/Tools/Vellumo/bin/vellumo", false},
        {"/srv/Applications/Vellumo/bin/vellumo", false},
        {home + "/applications/Vellumo/bin/vellumo", true},
        {home + "/ApplicationsOld/Vellumo/bin/vellumo", true},
        {"/usrlocal/Vellumo/bin/vellumo", true},
        {home + "/Downloads/Vellumo/bin/vellumo", true},
        // A build tree, or a folder of another name.
        {"/work/main/build/h13/src/bin/vellumo", false},
        {home + "/Downloads/Vellumo-1.0/bin/vellumo", false},
        {home + "/Downloads/Vellumo/vellumo", false},
    };
    for (const Case& c : cases) {
        const auto copy = AppMover::copyOfProgram(c.program);
        // No offer can mean that the path belongs to no portable copy or that the copy is already
        // installed; a case passes for either. Names are compared whole and by case: /usrlocal is
        // not below /usr, and neither ApplicationsOld nor applications counts as Applications.
        EXPECT_EQ(copy.has_value() && !AppMover::isInApplicationsFolder(*copy), c.offered) << c.program.toStdString();
    }
    // The folder itself counts, not only what lies below it.
    EXPECT_TRUE(AppMover::isInApplicationsFolder("/usr"));
    EXPECT_FALSE(AppMover::isInApplicationsFolder(home + "/ApplicationsOld/Vellumo"));
}

TEST_F(AppMoverTest, TheTargetIsTheFolderWithMostEntriesTheLaterOnATie) {
    auto folder = [&](const QString& name, int entries) {
        const QString path = root_.filePath("targets/" + name);
        QDir().mkpath(path);
        // The entries are dot files, so hidden ones have to be counted for the expected results to
        // come out.
        for (int i = 0; i < entries; ++i) writeFile(path + QString("/.entry%1").arg(i), "x");
        return path;
    };
    const QString few = folder("few", 1), many = folder("many", 3), tieA = folder("tieA", 2), tieB = folder("tieB", 2);
    QFile::link(many, root_.filePath("targets/link-to-many"));
    const QString missing = root_.filePath("targets/missing");
    EXPECT_EQ(AppMover::preferredInstallDirectory({few, many, tieA}), many);
    EXPECT_EQ(AppMover::preferredInstallDirectory({tieA, tieB}), tieB);
    EXPECT_EQ(AppMover::preferredInstallDirectory({tieB, tieA}), tieA);
    // A link is counted by what it leads to, here 3 entries against 1, and the answer is the real
    // folder and not the link.
    EXPECT_EQ(AppMover::preferredInstallDirectory({root_.filePath("targets/link-to-many"), few}), many);
    // A missing folder is passed over and not taken as one with no entries; if all are missing
    // there is no answer.
    EXPECT_EQ(AppMover::preferredInstallDirectory({missing, few}), few);
    EXPECT_EQ(AppMover::preferredInstallDirectory({missing}), std::nullopt);
    // The user's folder, to be made when the user agrees.
    EXPECT_EQ(AppMover::preferredInstallDirectory(), QDir::homePath() + "/Applications");
}

TEST_F(AppMoverTest, ABuildTreeIsNeverOffered) {
    // Replaces the fixture's hooks whole. With no program path set, the path of the running test
    // program is used.
    AppMover::Hooks hooks;
    hooks.alertResponder = [this](QMessageBox& box) -> QAbstractButton* {
        alerts_.push_back(box.informativeText());
        return nullptr;
    };
    AppMover::setHooksForTesting(hooks);
    AppMover::moveIfNecessary();  // the test program itself runs from the build tree
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(AppMoverTest, AgreeingMovesTheCopyWritesTheEntryAndRelaunchesWithTheFiles) {
    QGuiApplication::setApplicationDisplayName("Vellumo");
    // One address has an escaped blank and the other a query; both must reach the new copy
    // unchanged.
    AppMover::setLaunchAddresses({"file:///tmp/a%20b.pdf", "vellumo:open?x=1"});
    answers_ = {"Move to Applications Folder"};
    AppMover::moveIfNecessary();

    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0], "Vellumo needs to move to your Applications folder in order to work properly.");
    EXPECT_EQ(buttons_, (std::vector<QString>{"Move to Applications Folder", "Do Not Move"}));
    EXPECT_TRUE(QFileInfo(destination_ + "/bin/vellumo").isExecutable());
    EXPECT_TRUE(QFileInfo::exists(destination_ + "/share/applications/de.marrowin.Vellumo.desktop"));
    // The source is gone: a move, not a copy.
    EXPECT_FALSE(QFileInfo::exists(source_));

    // The desktop entry starts the new copy by its absolute path.
    const QString entry = AppMover::desktopEntryPath();
    const QString text = QString::fromUtf8(readFile(entry));
    // The leading line break matters, as "Exec=" alone would also be found inside "TryExec=". The
    // path is quoted here but not in the TryExec line, which holds a plain path and no command
    // line.
    EXPECT_TRUE(text.contains("\nExec=" + vellumo::FileManagerActions::desktopExecQuoted(destination_ + "/bin/vellumo") + " %U\n"));
    EXPECT_TRUE(text.contains("\nTryExec=" + destination_ + "/bin/vellumo\n"));
    EXPECT_TRUE(text.contains("\nIcon=" + destination_ + "/share/icons/hicolor/scalable/apps/de.marrowin.Vellumo.svg\n"));
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validate.isEmpty()) << "desktop-file-utils is missing";
    QProcess check;
    check.start(validate, {entry});
    ASSERT_TRUE(check.waitForFinished());
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

    ASSERT_TRUE(waitForStarts(1));
    // The process id is that of this test, the process whose end the new copy has to await. The
    // double dash parts the addresses from the options.
    EXPECT_EQ(starts()[0], (QStringList{"--relaunch-after", QString::number(::getpid()), "--", "file:///tmp/a%20b.pdf",
                                        "vellumo:open?x=1"}));
    // The exit may come after the start, from the event loop, so it is waited for and not read at
    // once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits_.empty(); }));
    EXPECT_EQ(exits_, std::vector<int>{0});
    EXPECT_EQ(terminations_, 0);

    // A copy somewhere else in the same tree is in an Applications folder now: no offer.
    AppMover::Hooks hooks;
    // The second round runs as the moved copy, and the count of alerts must stay at one.
    hooks.programPath = destination_ + "/bin/vellumo";
    hooks.alertResponder = [this](QMessageBox&) -> QAbstractButton* {
        alerts_.push_back("again");
        return nullptr;
    };
    AppMover::setHooksForTesting(hooks);
    AppMover::moveIfNecessary();
    EXPECT_EQ(alerts_.size(), 1u);
}

TEST_F(AppMoverTest, AnExistingCopyGoesToTheTrashFirst) {
    // The marker exists only in the old copy, which tells it from the new one wherever it ends up.
    ASSERT_TRUE(writeFile(destination_ + "/old-marker", "old"));
    answers_ = {"Move to Applications Folder"};
    AppMover::moveIfNecessary();
    EXPECT_FALSE(QFileInfo::exists(destination_ + "/old-marker"));
    EXPECT_TRUE(QFileInfo::exists(destination_ + "/bin/vellumo"));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    bool found = false;
    // The Trash may rename what it takes in, so each folder there is searched for the marker.
    for (const QString& name : QDir(trash + "/files").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        found = found || QFileInfo::exists(trash + "/files/" + name + "/old-marker");
    }
    EXPECT_TRUE(found);
    ASSERT_TRUE(waitForStarts(1));
    // Without addresses the double dash is left out as well.
    EXPECT_EQ(starts()[0], (QStringList{"--relaunch-after", QString::number(::getpid())}));
}

TEST_F(AppMoverTest, ARunningCopyIsStartedWithoutArgumentsAndNothingChanges) {
    makePortableCopy(destination_);
    // QFile::copy does not overwrite, so the script has to go first. A script runs as its
    // interpreter; a copied binary gives a process whose program file really lies in the folder.
    ASSERT_TRUE(QFile::remove(destination_ + "/bin/vellumo-ocr"));
    ASSERT_TRUE(QFile::copy("/bin/sleep", destination_ + "/bin/vellumo-ocr"));
    auto* running = new QProcess;
    // Handed over before the start, so TearDown ends it even when an assertion leaves the test
    // early.
    running_.push_back(running);
    running->start(destination_ + "/bin/vellumo-ocr", {"60"});
    ASSERT_TRUE(running->waitForStarted());
    // A running companion is enough, the main program need not be the one.
    ASSERT_TRUE(AppMover::isApplicationRunning(destination_));
    EXPECT_FALSE(AppMover::isApplicationRunning(source_));

    answers_ = {"Move to Applications Folder"};
    AppMover::moveIfNecessary();
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_EQ(starts()[0], QStringList{});
    EXPECT_TRUE(QFileInfo::exists(source_ + "/bin/vellumo"));
    EXPECT_FALSE(QFileInfo::exists(AppMover::desktopEntryPath()));
    // Gives an exit from the event loop time to show up before its absence is checked.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(exits_.empty());
}

TEST_F(AppMoverTest, DoNotMoveChangesNothing) {
    QGuiApplication::setApplicationDisplayName(QString());
    const QString name = QCoreApplication::applicationName();
    // Qt falls back to the application name when there is no display name, so both have to be
    // empty for the alert to say "The App".
    QCoreApplication::setApplicationName(QString());
    answers_ = {"Do Not Move"};
    AppMover::moveIfNecessary();
    // Put back before the first assertion, which could end the test and leave later ones without a
    // name.
    QCoreApplication::setApplicationName(name);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(alerts_[0].startsWith("The App needs to move")) << alerts_[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(source_ + "/bin/vellumo"));
    EXPECT_FALSE(QFileInfo::exists(destination_));
    EXPECT_FALSE(QFileInfo::exists(AppMover::desktopEntryPath()));
    EXPECT_TRUE(starts().empty());
    EXPECT_TRUE(exits_.empty());
}

TEST_F(AppMoverTest, WithRightsNeededOnePkexecCallCarriesThePathsByteForByte) {
    writable_ = false;
    QGuiApplication::setApplicationDisplayName("Vellumo");
    struct Case {
        int status;
        std::vector<QString> answers;
        std::size_t alerts;
        bool relaunched;
        int terminations;
    };
    // pkexec reports 126 when the user dismisses its dialog: the offer then comes again, and the
    // second answer declines. After 0 the copy is in place and is started. After 1 the program is
    // terminated without a relaunch.
    for (const Case& c : {Case{126, {"Move to Applications Folder", "Do Not Move"}, 2, false, 0},
                          Case{0, {"Move to Applications Folder"}, 1, true, 0},
                          Case{1, {"Move to Applications Folder"}, 1, false, 1}}) {
        SCOPED_TRACE(c.status);
        alerts_.clear();
        terminations_ = 0;
        exits_.clear();
        // Records and copies of the case before would otherwise count for this one.
        QDir(records_).removeRecursively();
        QDir().mkpath(records_);
        QDir(root_.filePath("home/Applications")).removeRecursively();
        QFile::remove(root_.filePath("pkexec/call"));
        if (!QFileInfo::exists(source_)) makePortableCopy(source_);
        // Kept in a variable until the end of the case, as the changed PATH must last through the
        // move.
        auto path = fakePkexec(c.status);
        answers_ = c.answers;
        AppMover::moveIfNecessary();

        ASSERT_EQ(alerts_.size(), c.alerts);
        EXPECT_TRUE(alerts_[0].endsWith(" You need to authenticate with your administrator password to complete this step."));
        // The source path has blanks, quotes, a dollar and backquotes and still arrives as one
        // argument, so no shell took part in the call.
        EXPECT_EQ(pkexecCall(), (QStringList{source_ + "/bin/vellumo", "--install-copy", source_, destination_}));
        EXPECT_EQ(terminations_, c.terminations);
        if (c.relaunched) {
            ASSERT_TRUE(waitForStarts(1));
            EXPECT_EQ(starts()[0], (QStringList{"--relaunch-after", QString::number(::getpid())}));
            ASSERT_TRUE(testsupport::spinUntil([&] { return !exits_.empty(); }));
            EXPECT_EQ(exits_, std::vector<int>{0});
            EXPECT_TRUE(QFileInfo::exists(AppMover::desktopEntryPath()));
        } else {
            testsupport::spinFor(std::chrono::milliseconds(50));
            EXPECT_TRUE(starts().empty());
            EXPECT_TRUE(exits_.empty());
        }
    }
}

TEST_F(AppMoverTest, WithoutPkexecThereIsNoOfferAndOneWarning) {
    writable_ = false;
    // The folder is never made, so the search for pkexec finds nothing.
    testsupport::ScopedEnvironment path("PATH", root_.filePath("empty-bin").toStdString());
    testsupport::LogCapture capture;
    AppMover::moveIfNecessary();
    // Nobody is asked to agree to a move that could not be carried out.
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(capture.messages(vellumo::ZvLogLevel_warning).size(), 1u);
    EXPECT_TRUE(capture.contains("pkexec is not installed"));
}

namespace {

struct ChildResult {
    int status;
    QString output;
    QString errors;
};

// Runs the command in a process of its own, where its exit status and environment can be set and
// read without touching the test. The environment is read at each call, so it includes what the
// fixture has changed.
ChildResult runChild(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(VELLUMO_APP_MOVER_CHILD, arguments);
    EXPECT_TRUE(child.waitForFinished(20000));
    return {child.exitCode(), QString::fromLocal8Bit(child.readAllStandardOutput()),
            QString::fromLocal8Bit(child.readAllStandardError())};
}

}  // namespace

TEST_F(AppMoverTest, InstallCopyRefusesAWrongDestinationALinkAndAnyCallerButPkexec) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // pkexec sets this variable for the program it starts. With it in place the calls get past the
    // check of the caller and reach the checks of the paths.
    environment.insert("PKEXEC_UID", QString::number(::getuid()));
    QFile::link(source_, root_.filePath("linked-Vellumo"));
    QDir().mkpath(root_.filePath("via"));
    QFile::link(root_.filePath(kOddFolder), root_.filePath("via/link"));
    struct Case {
        QStringList arguments;
        QString reason;
    };
    // The second destination lies in the home that HOME names and is refused all the same, so HOME
    // is not what decides. Where the destination is /x the reason still speaks of the source,
    // which is therefore checked first. The last source leads to the right folder but is refused
    // for its "..".
    const std::vector<Case> cases = {
        {{"--install-copy", source_, "/etc/Vellumo"}, "not ~/Applications/Vellumo"},
        {{"--install-copy", source_, root_.filePath("home/Applications/Vellumo")}, "not ~/Applications/Vellumo"},
        {{"--install-copy", root_.filePath("linked-Vellumo"), "/x"}, "no Vellumo folder"},
        {{"--install-copy", root_.filePath("via/link/Vellumo"), "/x"}, "symbolic link"},
        {{"--install-copy", root_.filePath(kOddFolder), "/x"}, "no Vellumo folder"},
        {{"--install-copy", source_ + "/../Vellumo", "/x"}, "no clean absolute path"},
    };
    for (const Case& c : cases) {
        const ChildResult result = runChild(c.arguments, environment);
        EXPECT_EQ(result.status, 1) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.errors.contains(c.reason)) << result.errors.toStdString();
    }
    // A missing argument is a usage error with status 2, set apart from the refusals with status
    // 1.
    EXPECT_EQ(runChild({"--install-copy", source_}, environment).status, 2);
    // The same command without the variable is turned away because of its caller.
    environment.remove("PKEXEC_UID");
    const ChildResult direct = runChild({"--install-copy", source_, destination_}, environment);
    EXPECT_EQ(direct.status, 1);
    EXPECT_TRUE(direct.errors.contains("only through pkexec"));

    // A symbolic link inside the copy.
    QFile::link("/etc/passwd", source_ + "/share/passwd");
    // This form takes the home folder as an argument, which lets the copying run against the
    // temporary one.
    const ChildResult inner = runChild({"--install-copy-into-home", root_.filePath("home"), source_, destination_});
    EXPECT_EQ(inner.status, 1);
    EXPECT_TRUE(inner.errors.contains("symbolic link"));
    // A refused copy leaves nothing behind at the destination.
    EXPECT_FALSE(QFileInfo::exists(destination_));
}

TEST_F(AppMoverTest, InstallCopyMakesTheCopyWithTheSourcesModes) {
    // Leaves the owner's three rights, 0400 + 0200 + 0100 = 0700, which differs from the other
    // programs and so shows that the mode is carried over.
    QFile::setPermissions(source_ + "/bin/vellumo-pdfa", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(writeFile(destination_ + "/stale", "old"));
    const ChildResult result = runChild({"--install-copy-into-home", root_.filePath("home"), source_, destination_});
    ASSERT_EQ(result.status, 0) << result.errors.toStdString();
    // The old folder is replaced, not merged with the new one.
    EXPECT_FALSE(QFileInfo::exists(destination_ + "/stale"));
    EXPECT_EQ(readFile(destination_ + "/bin/vellumo"), kRecordingProgram);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(destination_ + "/bin/vellumo-pdfa").constData(), &info), 0);
    // The mask keeps the set-id and sticky bits in the comparison, so none of them may appear
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    // Unlike the move, this command leaves the source in place.
    EXPECT_TRUE(QFileInfo::exists(source_));
}

TEST_F(AppMoverTest, RelaunchAfterWaitsForTheOldProcessAndKeepsTheFiles) {
    QProcess old;
    old.start("/bin/sleep", {"30"});
    ASSERT_TRUE(old.waitForStarted());
    const qint64 oldID = old.processId();
    QProcess child;
    child.start(VELLUMO_APP_MOVER_CHILD,
                {"--relaunch-after", QString::number(oldID), "--", "/tmp/a b.pdf", "vellumo:x"});
    ASSERT_TRUE(child.waitForStarted());
    // Still waiting while the old process lives.
    EXPECT_FALSE(child.waitForFinished(300));
    old.kill();
    // Also collects the ended process; until then its id would still exist as a zombie and the
    // child could go on waiting.
    old.waitForFinished();
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0);
    // The arguments come out one to a line; the blank in the path splits nothing, and the double
    // dash is passed on.
    EXPECT_EQ(QString::fromLocal8Bit(child.readAllStandardOutput()), "--\n/tmp/a b.pdf\nvellumo:x\n");

    // A process that is gone already: at once; no id: a usage error.
    EXPECT_EQ(runChild({"--relaunch-after", QString::number(oldID), "file.pdf"}).output, "file.pdf\n");
    EXPECT_EQ(runChild({"--relaunch-after", "x"}).status, 2);
}
