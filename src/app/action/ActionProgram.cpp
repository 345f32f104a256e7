/*
 * Runs a command-line program around one request handler. parse() sorts the arguments; run()
 * answers help, version, installation and usage errors itself and otherwise passes the files to an
 * ActionHost, together with a check for results and a function that words failures. That function
 * takes the reason from the error first and from captured log lines second. When standard error is
 * no terminal, the host's callbacks also feed the notifications. The exit status is 2 for a usage
 * error, 1 for a failed installation, and the host's status after processing.
 */
#include "app/action/ActionProgram.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unistd.h>

#include "app/action/ActionNotifications.h"
#include "app/action/FileManagerActions.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/keshkit/KeshLogHandler.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "platform/core/BundleInfo.h"
#include "platform/extension/ActionHost.h"

namespace vellumo {
namespace {

// The kit also says in its warning lines why a file cannot be handled
// ("…: cannot handle <file>: <why>"); the last such line for a file stands in
// when an error carries no reason of its own.
class FailureReasons : public keshkit::KeshLogHandler {
public:
    void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        // Levels 0 to 3 are kept; a higher number is dropped before the lock is taken.
        if (level > 3) return;
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
        // Bounds the memory of a long run: the 201st line pushes out the oldest.
        if (lines_.size() > 200) lines_.erase(lines_.begin());
    }
    void flush() override {}
    // Searches from the newest line back, so a later reason for the same file wins. The path must
    // appear in the line just as `file` spells it, and what follows the prefix is the reason:
    // "cannot handle /a/b.pdf: no content" gives "no content".
    std::optional<std::string> reasonFor(const std::filesystem::path& file) {
        const std::string marker = "cannot handle " + file.string() + ": ";
        const std::string convert = "cannot convert " + file.string() + ": ";
        const std::string noResult = "no result for " + file.string() + ": ";
        std::lock_guard lock(mutex_);
        for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
            for (const auto& prefix : {marker, convert, noResult}) {
                if (auto at = line->find(prefix); at != std::string::npos) return line->substr(at + prefix.size());
            }
        }
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A failed file's line: "not able to handle the file", then every reason
// known: the kit's, carried by the handler's error (else its log line), and
// the error's own words when the error is not the handler's plain refusal.
std::string failureLine(const std::filesystem::path& input, const platform::Error& error, FailureReasons& reasons) {
    // Reasons in the order they are found. `add` trims each one and skips empty or repeated text,
    // so a reason that two sources share appears once.
    std::vector<std::string> known;
    const auto add = [&known](std::string text) {
        text = QString::fromStdString(text).trimmed().toStdString();
        if (!text.empty() && std::find(known.begin(), known.end(), text) == known.end()) known.push_back(text);
    };
    // A missing key gives an empty string, and only then, for the handler's plain refusal, are the
    // log lines searched.
    std::string reason = error.userInfo().value(CommonActionRequestHandler::kFailureReasonKey).toString().toStdString();
    if (reason.empty() && error.domain() == CommonActionRequestHandler::kNotAbleToHandleFile)
        reason = reasons.reasonFor(input).value_or(std::string());
    add(reason);
    // These two domains say only that an object went away, so words for the user replace the
    // error's description.
    if (error.domain() == CommonActionRequestHandler::kOperationDeallocated ||
        error.domain() == CommonActionRequestHandler::kSelfDeallocated) {
        add("the work on it ended before its result was ready");
    } else if (error.domain() != CommonActionRequestHandler::kNotAbleToHandleFile) {
        const QString words = error.userInfo().value(QStringLiteral("NSLocalizedDescription")).toString();
        add(words.isEmpty() ? error.description().toStdString() : words.toStdString());
    }
    // With the reasons "a" and "b" the line becomes "not able to handle the file: a: b"; with none
    // it stays as it is.
    std::string line = "not able to handle the file";
    for (const auto& text : known) line += ": " + text;
    return line;
}

// A result counts only when qpdf opens it and finds its pages.
bool validPDF(const std::filesystem::path& file, std::string* why) {
    try {
        QPDF pdf;
        // Keeps qpdf's warnings off standard error. A file that qpdf can repair while reading
        // still passes.
        pdf.setSuppressWarnings(true);
        // Throws when the file cannot be opened or read as a PDF; the catch below turns that into
        // a reason.
        pdf.processFile(file.c_str());
        if (QPDFPageDocumentHelper(pdf).getAllPages().empty()) {
            *why = "it has no page";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        *why = e.what();
        return false;
    }
}

}  // namespace

ActionProgram::Arguments ActionProgram::parse(const std::vector<std::string>& arguments) {
    Arguments parsed;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        // An empty argument and a lone "-" count as file names, as does everything after "--".
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            parsed.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on, so the last command wins: "--help --version" shows the version, and
            // an unknown option later still ends in a usage error.
            parsed.command = Arguments::Command::help;
        } else if (argument == "--version") {
            parsed.command = Arguments::Command::version;
        } else if (argument == "--install-file-manager-actions") {
            parsed.command = Arguments::Command::installFileManagerActions;
        } else {
            parsed.command = Arguments::Command::usageError;
            parsed.error = "unknown option " + platform::ActionHost::printable(argument) +
                           " (a file of that name goes after \"--\" or as ./" +
                           platform::ActionHost::printable(argument) + ")";
            // Returns at once, so that no later argument can overwrite the error.
            return parsed;
        }
    }
    // Only processing needs files. A lone "--" also ends here, since it adds none.
    if (parsed.command == Arguments::Command::process && parsed.files.empty()) {
        parsed.command = Arguments::Command::usageError;
        parsed.error = "no file given";
    }
    return parsed;
}

std::string ActionProgram::usage(const Description& description) {
    return "Usage: " + description.programName + " [--] FILE…\n" + description.summary +
           "\nEach result is written beside its file as <name>" + description.resultSuffix +
           " (with the ActionReplace setting, PDF files are replaced in place).\n"
           "\n  --install-file-manager-actions  add the Vellumo actions to GNOME Files, Dolphin, Nemo and Thunar"
           "\n  --version                       show the version"
           "\n  --help                          show this text\n";
}

int ActionProgram::run(int argc, char** argv, const Description& description) {
    // This process writes log files of its own, from its first line on.
    keshkit::KeshLog::configureForExtension();
    // Skips the program name, so argc must be at least 1.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const Arguments parsed = parse(arguments);
    switch (parsed.command) {
        case Arguments::Command::usageError:
            std::fprintf(stderr, "%s: %s\n%s", description.programName.c_str(), parsed.error.c_str(),
                         usage(description).c_str());
            return 2;
        case Arguments::Command::help:
            std::fputs(usage(description).c_str(), stdout);
            return 0;
        case Arguments::Command::version: {
            const auto& bundle = platform::mainBundleInfo();
            std::printf("%s %s (%s)\n", description.programName.c_str(), bundle.shortVersion.c_str(),
                        bundle.build.c_str());
            return 0;
        }
        case Arguments::Command::installFileManagerActions: {
            QCoreApplication app(argc, argv);
            // Entries that were written are listed even when others failed; a single error is
            // enough for status 1.
            const auto report = FileManagerActions::install(FileManagerActions::Programs::besideRunningProgram());
            for (const auto& file : report.written) std::printf("installed %s\n", file.c_str());
            for (const auto& error : report.errors) {
                std::fprintf(stderr, "%s: %s\n", description.programName.c_str(), error.c_str());
            }
            return report.errors.empty() ? 0 : 1;
        }
        case Arguments::Command::process:
            break;
    }

    // Images and pages are drawn with Qt's painting, which wants a GUI
    // application object; nothing is shown, so no display is needed.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it; a
    // value from the environment is kept. Qt also holds a reference to argc, which therefore has
    // to outlive `app`.
    QGuiApplication app(argc, argv);
    // Before the handler's threads read any image.
    vellumokit::setImageAllocationLimit();
    // The user's own squeeze modes, for a `SqueezeMode` that names one.
    UserDefaultsVellumo::loadSqueezeModes(UserDefaultsVellumo::shared());

    auto reasons = std::make_shared<FailureReasons>();
    // Registered before the handler exists, so that its warnings are caught from the start.
    keshkit::KeshLog::sharedObject().addLogHandler(reasons);
    platform::ActionHost::Options options;
    options.programName = description.programName;
    options.onlySmallerResults = description.onlySmallerResults;
    options.validator = validPDF;
    options.describeFailure = [reasons](const std::filesystem::path& input,
                                        const platform::Error& error) -> std::optional<std::string> {
        return failureLine(input, error, *reasons);
    };
    // Started by a file manager, no terminal shows our lines: the user hears
    // of the progress and the outcome through desktop notifications.
    std::unique_ptr<ActionNotifications> notifications;
    // Standard error is tested, not standard output: sending only the output to a file brings no
    // notifications.
    if (::isatty(STDERR_FILENO) == 0) {
        notifications = std::make_unique<ActionNotifications>(
            QString::fromStdString(description.title.empty() ? description.programName : description.title),
            parsed.files.size(), platform::UserNotificationCenter::defaultUserNotificationCenter());
        // Captures the pointer by reference; that holds because the host goes out of scope before
        // `notifications` does.
        options.fileBegan = [&notifications](const std::string& argument) { notifications->fileBegan(argument); };
        options.fileEnded = [&notifications](const std::string& argument,
                                             const platform::ActionHost::FileOutcome& outcome) {
            notifications->fileEnded(argument, outcome);
        };
    }
    int status = 0;
    {
        // The inner block destroys the host and this reference to the handler before the closing
        // notification is sent and the log handler removed.
        auto handler = description.makeHandler();
        platform::ActionHost host(handler, options);
        status = host.run(parsed.files);
        // Operations may still be on the queue when the host returns; they finish while the
        // handler is still held.
        handler->queue().waitUntilAllOperationsAreFinished();
    }
    if (notifications) notifications->finish();
    keshkit::KeshLog::sharedObject().removeLogHandler(reasons);
    // Comes last, so that log lines from the work and the notifications are written out before the
    // program exits.
    keshkit::KeshLog::sharedObject().flush();
    return status;
}

}  // namespace vellumo
