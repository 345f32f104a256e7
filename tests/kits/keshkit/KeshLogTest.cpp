/*
 * Tests the shared logger from outside and from inside. Behaviour that needs a fresh process, such
 * as rotation at start, extension mode or an end without flushing, is tested by Child, which
 * starts this program again; an environment variable tells the disabled KeshLogChild test what to
 * do, and it answers with key=value lines on its output. The other tests use the logger of this
 * process, where Recorder handlers collect what is delivered. Those handlers must be removed
 * again, because the shared logger lives on into the next test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kits/keshkit/KeshLog.h"
#include "platform/core/Exception.h"

using keshkit::KeshLog;
using keshkit::KeshLogHandler;

namespace {

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes when the file does not exist.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that do not overlap: "aa" is found once in "aaa". part must not be empty, or the
// search would stay at the same position for ever.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Runs this test program again as a separate process that does one thing
// with its logger (see KeshLogChild below), with its state folder in `state`.
class Child {
public:
    Child(const QString& state, const QString& mode) {
        // Starts from this process's own environment, so the child differs from it only in the
        // variables set here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELLUMO_KEEP_XDG", "1");
        environment.insert("XDG_STATE_HOME", state);
        environment.insert("VELLUMO_KESHLOG_CHILD", mode);
        process_.setProcessEnvironment(environment);
        process_.setProgram(QCoreApplication::applicationFilePath());
        // Both arguments are needed: the filter picks the one test, and the second flag lets it
        // run although its name starts with DISABLED_.
        process_.setArguments({"--gtest_filter=KeshLogChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
        // Keeps error output apart, so that it cannot get between the key=value lines read from
        // standard output.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
    }

    void start() { process_.start(); }

    // Waits until the child printed `line` on its own line.
    bool waitForLine(const QByteArray& line) {
        // The line must be whole: "ready" matches after a newline or at the very start of the
        // output, but not inside "already". Everything read is kept, so value() still finds lines
        // printed earlier.
        while (!output_.contains("\n" + line + "\n") && !output_.startsWith(line + "\n")) {
            // The 30 seconds apply to each wait for new output, not to the whole call. A child
            // that ends without printing the line also leads to false.
            if (!process_.waitForReadyRead(30000)) return false;
            output_ += process_.readAllStandardOutput();
        }
        return true;
    }

    void send(const QByteArray& line) {
        process_.write(line + "\n");
        // QProcess sends buffered data from the event loop or from a wait such as this one;
        // without it the child might not get the line in time.
        process_.waitForBytesWritten();
    }

    // Runs to the end; true when the child's test passed.
    bool finish() {
        // Closing the input ends a getline in the child, so a child still waiting for a line goes
        // on to its end. One that runs for another 60 seconds is killed and counts as failed.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(60000)) {
            process_.kill();
            return false;
        }
        output_ += process_.readAllStandardOutput();
        // The exit code means something only after a normal exit, so a crash is ruled out first. A
        // failed test in the child shows as a code other than 0.
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    bool run() {
        start();
        return finish();
    }

    // The value of a "key=value" line the child printed.
    std::string value(const std::string& key) const {
        std::istringstream lines(output_.toStdString());
        std::string line;
        while (std::getline(lines, line)) {
            // For the key "file", the line "file=/tmp/a.log" matches at position 0 and its value
            // starts at index 5, just after the equals sign.
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        }
        // A missing key and an empty value look the same here; values() tells them apart.
        return {};
    }
    // Gives the matches in the order printed, for the list mode, which prints one "file" line for
    // each log file.
    std::vector<std::string> values(const std::string& key) const {
        std::vector<std::string> found;
        std::istringstream lines(output_.toStdString());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind(key + "=", 0) == 0) found.push_back(line.substr(key.size() + 1));
        }
        return found;
    }

private:
    QProcess process_;
    // What has been read from the child so far. It is complete only after finish(), but lines
    // printed before an awaited one are here once waitForLine returns true.
    QByteArray output_;
};

// A missing path is printed as "(none)", so the parent can tell it from a key that was not printed
// at all.
void print(const std::string& key, const std::optional<std::filesystem::path>& path) {
    std::printf("%s=%s\n", key.c_str(), path ? path->c_str() : "(none)");
    // Output to a pipe is buffered, and the parent may be waiting for it while this process goes
    // on running.
    std::fflush(stdout);
}

// Keeps the lines that contain "rec:", so that other messages of the process do not upset the
// counts. Several recorders can share one order list to show who was called first; whoever passes
// order must pass orderMutex too, as it is locked without a check.
class Recorder : public KeshLogHandler {
public:
    explicit Recorder(std::string name, std::vector<std::string>* order = nullptr, std::mutex* orderMutex = nullptr)
        : name_(std::move(name)), order_(order), orderMutex_(orderMutex) {}

    void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        // Searched for anywhere in the message, because a logged exception has its type name in
        // front: "std::runtime_error: rec: from a library".
        if (message.find("rec:") == std::string_view::npos) return;
        {
            std::lock_guard lock(mutex_);
            lines.emplace_back(level, std::string(message));
        }
        if (order_) {
            std::lock_guard lock(*orderMutex_);
            order_->push_back(name_ + " " + std::string(message));
        }
        // Called with neither mutex held, so the callback may take a snapshot or change the
        // logger's handler list.
        if (onLine) onLine(message);
    }
    void flush() override { ++flushes; }

    // Hands out a copy made under the lock, so the caller can inspect it while other threads go on
    // logging.
    std::vector<std::pair<int, std::string>> snapshot() {
        std::lock_guard lock(mutex_);
        return lines;
    }

    std::function<void(std::string_view)> onLine;
    std::atomic<int> flushes{0};

private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines;
    std::string name_;
    std::vector<std::string>* order_;
    std::mutex* orderMutex_;
};

}  // namespace

// The child side of the tests below. It runs only when started by them with
// VELLUMO_KESHLOG_CHILD set:
//   write:TEXT      writes one line and prints the current and previous file
//   hold:TEXT       writes a line, prints "ready", waits for a line on its
//                   input, then writes "TEXT again"
//   extension:TEXT  switches to extension mode first, then as write:
//   late:TEXT       writes "TEXT early", switches to extension mode, then
//                   writes "TEXT late"
//   die:TEXT        writes an info line and the warning TEXT, then ends at
//                   once without flushing anything
//   list            prints the extension log files
TEST(KeshLogChild, DISABLED_Run) {
    const char* modeText = std::getenv("VELLUMO_KESHLOG_CHILD");
    if (modeText == nullptr) GTEST_SKIP() << "started only by the KeshLog tests";
    const std::string mode(modeText);
    const auto colon = mode.find(':');
    // "write:line of run one" splits into "write" and "line of run one". Without a colon find
    // returns npos, and substr then takes the whole text, which is how "list" works.
    const std::string verb = mode.substr(0, colon);
    const std::string text = colon == std::string::npos ? std::string() : mode.substr(colon + 1);
    KeshLog& log = KeshLog::sharedObject();
    if (verb == "list") {
        for (const auto& file : KeshLog::getExtensionLogFiles()) print("file", file);
        return;
    }
    if (verb == "die") {
        log.info("info before " + text);
        log.warning(text);
        // _Exit runs no destructors and no exit handlers and flushes no streams, so the file holds
        // only what the logger had already passed on. The code 0 lets the parent's run() succeed.
        std::_Exit(0);
    }
    if (verb == "late") {
        log.info(text + " early");
        // Called after a line has been written, so the logger has to change files in the middle of
        // a run.
        KeshLog::configureForExtension();
        log.info(text + " late");
        log.flush();
        print("current", log.pathOfCurrentLogFile());
        return;
    }
    // Has to come before the first line, which would otherwise go to the application's file as in
    // the late mode.
    if (verb == "extension") KeshLog::configureForExtension();
    log.info(text);
    log.flush();
    print("current", log.pathOfCurrentLogFile());
    print("previous", log.pathOfPreviousLogFile());
    if (verb == "hold") {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        // Blocks until the parent sends a line or closes the input. This keeps the process alive,
        // with its log in use, while another one starts.
        std::getline(std::cin, line);
        log.info(text + " again");
        log.flush();
    }
}

// Three runs are needed. The first has nothing to move, so its previous file is "(none)"; the
// second moves Vellumo.log to Vellumo.previous.log; the third replaces that file, and the line of
// run one is gone.
TEST(KeshLog, EachRunKeepsThePreviousRunsFileAndOnlyThat) {
    QTemporaryDir state;
    const std::filesystem::path logs = std::filesystem::path(state.path().toStdString()) / "vellumo" / "logs";

    Child first(state.path(), "write:line of run one");
    ASSERT_TRUE(first.run());
    EXPECT_EQ(first.value("current"), (logs / "Vellumo.log").string());
    EXPECT_EQ(first.value("previous"), "(none)");

    Child second(state.path(), "write:line of run two");
    ASSERT_TRUE(second.run());
    EXPECT_EQ(second.value("previous"), (logs / "Vellumo.previous.log").string());
    const std::string current = readFile(logs / "Vellumo.log");
    const std::string previous = readFile(logs / "Vellumo.previous.log");
    EXPECT_NE(current.find("line of run two"), std::string::npos);
    EXPECT_EQ(current.find("line of run one"), std::string::npos);
    EXPECT_NE(previous.find("line of run one"), std::string::npos);

    Child third(state.path(), "write:line of run three");
    ASSERT_TRUE(third.run());
    const std::string kept = readFile(logs / "Vellumo.previous.log");
    EXPECT_NE(kept.find("line of run two"), std::string::npos);
    EXPECT_EQ(kept.find("line of run one"), std::string::npos) << "only one previous run is kept";
    // Compares all permission bits, so the logs folder must have exactly mode 0700.
    EXPECT_EQ(std::filesystem::status(logs).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(KeshLog, ASecondLiveProcessAppendsInsteadOfMovingTheLiveFileAway) {
    QTemporaryDir state;
    const std::filesystem::path logs = std::filesystem::path(state.path().toStdString()) / "vellumo" / "logs";
    // Leaves a file for the running app to move away. If the second launch rotated as well,
    // "earlier run" would no longer be in the previous file.
    ASSERT_TRUE(Child(state.path(), "write:earlier run").run());

    Child running(state.path(), "hold:running app");
    running.start();
    // "ready" is printed after the first line has been flushed. Started sooner, the second launch
    // could be the first to reach the log, and the test would check the wrong process.
    ASSERT_TRUE(running.waitForLine("ready"));
    Child second(state.path(), "write:second launch");
    ASSERT_TRUE(second.run());
    EXPECT_EQ(second.value("current"), running.value("current"));
    running.send("go");
    ASSERT_TRUE(running.finish());

    const std::string current = readFile(logs / "Vellumo.log");
    // The newline matters: without it this would also match "running app again" and prove nothing
    // about the first line.
    EXPECT_NE(current.find("running app\n"), std::string::npos) << current;
    EXPECT_NE(current.find("second launch"), std::string::npos) << current;
    EXPECT_NE(current.find("running app again"), std::string::npos) << current;
    const std::string previous = readFile(logs / "Vellumo.previous.log");
    EXPECT_NE(previous.find("earlier run"), std::string::npos) << previous;
    EXPECT_EQ(previous.find("running app"), std::string::npos) << previous;

    // Once nobody runs, the next start rotates again.
    ASSERT_TRUE(Child(state.path(), "write:next day").run());
    EXPECT_NE(readFile(logs / "Vellumo.previous.log").find("running app again"), std::string::npos);
}

TEST(KeshLog, AnExtensionWritesFilesOfItsOwnThatTheApplicationLists) {
    QTemporaryDir state;
    const std::filesystem::path logs = std::filesystem::path(state.path().toStdString()) / "vellumo" / "logs";

    // Before an extension has run, listing succeeds and prints no file.
    Child none(state.path(), "list");
    ASSERT_TRUE(none.run());
    EXPECT_TRUE(none.values("file").empty());

    ASSERT_TRUE(Child(state.path(), "write:application line").run());
    Child extension(state.path(), "extension:extension line one");
    ASSERT_TRUE(extension.run());
    const std::filesystem::path own = logs / "de.marrowin.Vellumo" / "de.marrowin.Vellumo.log";
    EXPECT_EQ(extension.value("current"), own.string());
    EXPECT_NE(readFile(own).find("extension line one"), std::string::npos);
    EXPECT_EQ(readFile(logs / "Vellumo.log").find("extension line"), std::string::npos);
    EXPECT_NE(readFile(logs / "Vellumo.log").find("application line"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(logs / "Vellumo.previous.log")) << "the extension left the application's files alone";

    // The second extension run rotates inside the extension's own folder, which gives the list its
    // two entries.
    ASSERT_TRUE(Child(state.path(), "extension:extension line two").run());
    Child list(state.path(), "list");
    ASSERT_TRUE(list.run());
    // The order is checked as well: the current file comes before the previous one.
    const std::vector<std::string> expected{
        (logs / "de.marrowin.Vellumo" / "de.marrowin.Vellumo.log").string(),
        (logs / "de.marrowin.Vellumo" / "de.marrowin.Vellumo.previous.log").string(),
    };
    EXPECT_EQ(list.values("file"), expected);
}

// The switch redirects later lines only. The early line is neither moved nor copied, so each file
// must hold one of the two and lack the other.
TEST(KeshLog, LinesBeforeTheSwitchToExtensionModeStayWithTheApplication) {
    QTemporaryDir state;
    const std::filesystem::path logs = std::filesystem::path(state.path().toStdString()) / "vellumo" / "logs";
    Child child(state.path(), "late:switch");
    ASSERT_TRUE(child.run());
    const std::filesystem::path own = logs / "de.marrowin.Vellumo" / "de.marrowin.Vellumo.log";
    EXPECT_EQ(child.value("current"), own.string());
    EXPECT_NE(readFile(logs / "Vellumo.log").find("switch early"), std::string::npos);
    EXPECT_EQ(readFile(logs / "Vellumo.log").find("switch late"), std::string::npos);
    EXPECT_NE(readFile(own).find("switch late"), std::string::npos);
    EXPECT_EQ(readFile(own).find("switch early"), std::string::npos);
}

// The child ends without a flush of its own. The info line logged before the warning is expected
// as well, so writing out a warning has to include the lines ahead of it.
TEST(KeshLog, AWarningIsInTheFileEvenWhenTheProcessEndsRightAfterIt) {
    QTemporaryDir state;
    const std::filesystem::path logs = std::filesystem::path(state.path().toStdString()) / "vellumo" / "logs";
    ASSERT_TRUE(Child(state.path(), "die:last words").run());
    const std::string text = readFile(logs / "Vellumo.log");
    EXPECT_NE(text.find("info before last words"), std::string::npos) << text;
    // A line in the file carries the level letter, the source file's name without its folders and
    // the line number; the message follows after "| ".
    EXPECT_NE(text.find("W KeshLogTest.cpp:"), std::string::npos) << text;
    // The bar is needed because the info line ends with the same two words.
    EXPECT_NE(text.find("| last words\n"), std::string::npos) << text;
}

TEST(KeshLog, HandlersGetEveryLineInRegistrationOrderAndFatalLinesAsErrors) {
    KeshLog& log = KeshLog::sharedObject();
    std::vector<std::string> order;
    std::mutex orderMutex;
    auto first = std::make_shared<Recorder>("first", &order, &orderMutex);
    auto second = std::make_shared<Recorder>("second", &order, &orderMutex);
    log.addLogHandler(first);
    log.addLogHandler(second);
    // Adding a handler a second time has no effect: the list stays at two, and first gets each
    // line once.
    log.addLogHandler(first);
    ASSERT_EQ(log.logHandler().size(), 2u);

    log.warning("rec: one");
    // Place, function and context are given by hand, so the file line is known exactly: "F
    // Thrower.cpp:12 configure() [ctx] | " and then the message.
    log.logFatal("rec: SomeException: it broke", "Thrower.cpp", "configure()", 12, std::string_view("ctx"));
    log.flush();
    log.removeLogHandler(first);
    // Removing a handler that was never added is allowed and leaves the others in place.
    log.removeLogHandler(std::make_shared<Recorder>("stranger"));
    log.info("rec: two");
    log.removeLogHandler(second);
    log.info("rec: three");

    // Both handlers get the first two lines, in the order they were added. "rec: two" goes to
    // second alone, and "rec: three" to nobody.
    EXPECT_EQ(order, (std::vector<std::string>{"first rec: one", "second rec: one", "first rec: SomeException: it broke",
                                               "second rec: SomeException: it broke", "second rec: two"}));
    // Handlers see a fatal line as level 1, while the file marks it with the letter F.
    EXPECT_EQ(first->snapshot()[1], (std::pair<int, std::string>{1, "rec: SomeException: it broke"}));
    // One flush() on the logger gives one call on the handler; neither the warning nor the fatal
    // line adds another.
    EXPECT_EQ(first->flushes.load(), 1);
    EXPECT_TRUE(log.logHandler().empty());

    const std::string text = readFile(*log.pathOfCurrentLogFile());
    EXPECT_NE(text.find("F Thrower.cpp:12 configure() [ctx] | rec: SomeException: it broke"), std::string::npos) << text;
    EXPECT_NE(text.find("W KeshLogTest.cpp:"), std::string::npos) << text;
}

TEST(KeshLog, FatalLinesForCaughtExceptionsNameTheExceptionAndTheCaller) {
    KeshLog& log = KeshLog::sharedObject();
    auto recorder = std::make_shared<Recorder>("fatal");
    log.addLogHandler(recorder);
    // logFatal records the place it is called from, so this must stay directly above the call
    // whose line number it works out.
    const int fatalLine = __LINE__ + 1;
    log.logFatal(std::runtime_error("rec: from a library"));
    log.logFatal(platform::Exception("rec: NSInternalInconsistencyException", "bad state"));
    log.removeLogHandler(recorder);

    const auto lines = recorder->snapshot();
    ASSERT_EQ(lines.size(), 2u);
    // A standard exception is logged with its C++ type name before its text, whereas a
    // platform::Exception shows its own name and then its reason.
    EXPECT_EQ(lines[0], (std::pair<int, std::string>{1, "std::runtime_error: rec: from a library"}));
    EXPECT_EQ(lines[1].second, "rec: NSInternalInconsistencyException: bad state");
    const std::string text = readFile(*log.pathOfCurrentLogFile());
    EXPECT_NE(text.find("F KeshLogTest.cpp:" + std::to_string(fatalLine) + " "), std::string::npos) << text;
    EXPECT_NE(text.find("| std::runtime_error: rec: from a library\n"), std::string::npos) << text;
}

TEST(KeshLog, AHandlerThatChangesTheListWhileALineIsDeliveredDoesNotDeadlock) {
    KeshLog& log = KeshLog::sharedObject();
    auto late = std::make_shared<Recorder>("late");
    auto changer = std::make_shared<Recorder>("changer");
    // These calls come from inside the delivery of a line. A logger that held a non-recursive lock
    // on its handler list while delivering would wait for itself here.
    changer->onLine = [&](std::string_view message) {
        if (message == "rec: add") log.addLogHandler(late);
        if (message == "rec: remove") log.removeLogHandler(late);
    };
    log.addLogHandler(changer);
    // A line goes to the handlers listed when its delivery began. So late misses "add", gets
    // "between", still gets "remove" although it is taken off during that line, and misses
    // "after".
    log.info("rec: add");
    log.info("rec: between");
    log.info("rec: remove");
    log.info("rec: after");
    log.removeLogHandler(changer);

    const auto lines = late->snapshot();
    ASSERT_EQ(lines.size(), 2u) << "the change applies from the next line";
    EXPECT_EQ(lines[0].second, "rec: between");
    EXPECT_EQ(lines[1].second, "rec: remove");
}

TEST(KeshLog, EightThreadsLoseNoLineInTheFileOrTheHandler) {
    KeshLog& log = KeshLog::sharedObject();
    auto recorder = std::make_shared<Recorder>("all");
    log.addLogHandler(recorder);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied, because the loop changes it while the threads run.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.info("rec: burst " + std::to_string(t) + "/" + std::to_string(i) + ";");
        });
    }
    // The threads must end before the handler is removed, or the lines still to come would not
    // reach it.
    for (auto& thread : threads) thread.join();
    log.removeLogHandler(recorder);
    // Brings lines that are still buffered into the file before it is read.
    log.flush();

    // 8 threads with 500 lines each make 4000, which must be found in the handler and again in the
    // file.
    EXPECT_EQ(recorder->snapshot().size(), static_cast<std::size_t>(kThreads * kLines));
    const std::string text = readFile(*log.pathOfCurrentLogFile());
    EXPECT_EQ(countOf(text, "rec: burst "), static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        // Looks for each thread's last line, such as "rec: burst 0/499;", with its newline: found
        // exactly once, it is whole, not doubled and not mixed with another thread's text.
        EXPECT_EQ(countOf(text, "rec: burst " + std::to_string(t) + "/" + std::to_string(kLines - 1) + ";\n"), 1u);
    }
}

TEST(KeshLog, ControlCharactersAreEscapedAndFormatsStayText) {
    // Control characters become visible escapes, so a message keeps to one line. The backslash is
    // doubled so that a typed \n differs from an escaped newline, while UTF-8 letters, braces and
    // percent signs stay as they are. The explicit length 7 keeps the nul inside the string; a
    // plain literal would end there.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain"},
        {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"{} %s %n", "{} %s %n"},
        {"Grüße ✓", "Grüße ✓"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(KeshLog::escapeControlCharacters(input), expected) << input;
    }

    // The same rule, tested through to the file. The part after the newline looks like a log line
    // of its own, and must stay inside the one line that was really logged.
    KeshLog::sharedObject().info("forged\n2026-01-01 00:00:00.000 E fake.cpp:1 x | line {} %s");
    KeshLog::sharedObject().flush();
    const std::string text = readFile(*KeshLog::sharedObject().pathOfCurrentLogFile());
    EXPECT_NE(text.find("forged\\n2026-01-01 00:00:00.000 E fake.cpp:1 x | line {} %s\n"), std::string::npos);
    EXPECT_EQ(text.find("\n2026-01-01 00:00:00.000 E fake.cpp"), std::string::npos);
}
