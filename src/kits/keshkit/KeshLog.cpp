/*
 * Turns log calls into one-line records in rotating files and passes the same calls on to the
 * registered handlers. A call goes first through write, which formats the line and opens the files
 * when needed, and then through callHandlers. The mutex guards the logger, the paths and the
 * handler list, but it is released before a line is written or a handler runs, so a handler may
 * change the list. Lock files coordinate processes that share a base name, so that a second one
 * does not move the live file away. Lines of the platform layer arrive through a sink that the
 * constructor installs.
 */
#include "kits/keshkit/KeshLog.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <system_error>

#include "platform/core/BundleInfo.h"
#include "platform/core/Exception.h"
#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"

namespace keshkit {
namespace {

// Set once and never cleared. It is atomic because configureForExtension sets it before taking the
// mutex.
std::atomic<bool> gExtensionProcess{false};

// The limit is for each file. With two rotated files beside the current one, a base name takes up
// to about 24 MiB, and the previous run's file comes on top.
constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;
constexpr std::size_t kRotatedFiles = 2;

// Gives a view into the caller's text: "src/a/b.cpp" becomes "b.cpp", a path without a slash stays
// whole and null becomes empty.
std::string_view baseName(const char* path) {
    std::string_view view(path ? path : "");
    auto slash = view.find_last_of('/');
    return slash == std::string_view::npos ? view : view.substr(slash + 1);
}

// The name comes from the build, but keep it a plain file name all the same.
std::string plainFileName(std::string name, const char* fallback) {
    std::replace(name.begin(), name.end(), '/', '_');
    if (name.empty() || name == "." || name == "..") name = fallback;
    return name;
}

// The application's files are named after it; an extension's after its
// identifier, so that its files keep their own names when the support side
// copies them beside the application's.
std::string logBaseName(bool extension) {
    const auto& bundle = platform::mainBundleInfo();
    return extension ? plainFileName(bundle.identifier, "extension") : plainFileName(bundle.name, "Vellumo");
}

// Errors and warnings are flushed at once (flush_on below), so they survive
// a crash that follows them.
spdlog::level::level_enum fileLevel(std::uint8_t level, bool fatal) {
    // The fatal flag wins over the number: logFatal passes level 1, which would otherwise be an
    // ordinary error.
    if (fatal) return spdlog::level::critical;
    if (level == 0) return spdlog::level::info;
    if (level <= 1) return spdlog::level::err;
    if (level <= 3) return spdlog::level::warn;
    return spdlog::level::info;
}

int openLockFile(const std::filesystem::path& path) {
    // Close-on-exec matters for the locks: flock belongs to the open file, so a started program
    // that inherited the descriptor could hold the lock after this process has ended.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

// Each test takes the values up to its bound, so numbers in between belong to the next letter: 2
// and 3 give W, 4 to 7 give U, and from 64 on it is D.
char levelLetter(std::uint8_t level) {
    if (level == 0) return '-';
    if (level <= 1) return 'E';
    if (level <= 3) return 'W';
    if (level <= 7) return 'U';
    if (level <= 15) return 'S';
    if (level <= 31) return 'I';
    if (level <= 63) return 'T';
    return 'D';
}

// Keeps a record on one line. Backslashes are doubled so that a real line break, written as \n,
// differs from a backslash and an n in the text, which become \\n.
std::string KeshLog::escapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps bytes from 0x80 up out of the control range, so UTF-8 text passes
    // unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Holds the four characters of an escape such as \x1b and the closing zero.
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

KeshLog& KeshLog::sharedObject() {
    static KeshLog* instance = new KeshLog();  // lives until exit; lines may come from late threads
    return *instance;
}

KeshLog::KeshLog() : handlers_(std::make_shared<const std::vector<std::shared_ptr<KeshLogHandler>>>()) {
    platform::setPlatformLogSink([this](std::uint8_t level, std::string_view file, std::string_view function,
                                        std::int64_t line, std::string_view message) {
        // A string_view need not end in a zero, but logLevel takes C strings, so both are copied
        // first.
        std::string fileText(file), functionText(function);
        logLevel(level, fileText.c_str(), functionText.c_str(), line, std::nullopt, message);
    });
}

KeshLog::~KeshLog() = default;

std::filesystem::path KeshLog::logsFolder() { return platform::Paths::stateHome() / "vellumo" / "logs"; }

void KeshLog::configureForExtension() {
    // Only the first call switches; a later one must not close the extension's own files.
    if (gExtensionProcess.exchange(true)) return;
    // Lines written before the switch went to the application's folder; the
    // next line opens the extension's own files.
    KeshLog& log = sharedObject();
    std::lock_guard lock(log.mutex_);
    if (log.opened_) log.closeFiles();
}

std::vector<std::filesystem::path> KeshLog::getExtensionLogFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator folders(logsFolder(), error), end;
    for (; !error && folders != end; folders.increment(error)) {
        // Only real folders one level down are searched. The application's files lie directly in
        // the logs folder and so are not listed.
        if (!folders->is_directory(error) || folders->is_symlink(error)) continue;
        // A separate error keeps one unreadable folder from ending the outer loop.
        std::error_code inner;
        std::filesystem::directory_iterator entries(folders->path(), inner);
        for (; !inner && entries != end; entries.increment(inner)) {
            // Rotated and previous files end in ".log" as well and are included; the ".lock" files
            // are not.
            if (entries->is_regular_file(inner) && entries->path().extension() == ".log") {
                files.push_back(entries->path());
            }
        }
    }
    // Directory order is unspecified; sorting gives callers a stable list.
    std::sort(files.begin(), files.end());
    return files;
}

// The caller must hold the mutex. Closing the descriptor gives up the shared lock, and clearing
// opened_ makes the next line open files again.
void KeshLog::closeFiles() {
    if (logger_) logger_->flush();
    logger_.reset();
    if (liveLock_ >= 0) ::close(liveLock_);
    liveLock_ = -1;
    current_.clear();
    previous_.clear();
    opened_ = false;
}

// The caller must hold the mutex, so nothing here may log through KeshLog: that would lock the
// same mutex again.
void KeshLog::openFiles() {
    // Set before the work, so a failed opening is not repeated for each line.
    opened_ = true;
    const bool extension = gExtensionProcess;
    std::filesystem::path folder = logsFolder();
    if (extension) {
        folder /= plainFileName(platform::mainBundleInfo().identifier, "extension");
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);

    const std::string base = logBaseName(extension);
    current_ = folder / (base + ".log");
    previous_ = folder / (base + ".previous.log");

    // Only the first live process of a deliverable turns the last run's file
    // into the previous one. A second one (a launch that hands its files to
    // the running application, a second action run) appends to the live
    // file instead of moving it away under the running process. Every live
    // process holds the ".lock" file shared; the ".open.lock" file makes
    // the test and the rename one step across processes.
    const int gate = openLockFile(folder / (base + ".open.lock"));
    if (gate >= 0) ::flock(gate, LOCK_EX);
    liveLock_ = openLockFile(folder / (base + ".lock"));
    // The exclusive lock succeeds only when no other process holds the file shared. If the lock
    // file cannot be opened, this process counts as the first.
    const bool first = liveLock_ < 0 || ::flock(liveLock_, LOCK_EX | LOCK_NB) == 0;
    if (first && std::filesystem::exists(current_, error)) {
        std::filesystem::rename(current_, previous_, error);
    }
    // Go from exclusive to shared, or join the processes that already share it. The lock stays for
    // as long as liveLock_ is open.
    if (liveLock_ >= 0) ::flock(liveLock_, LOCK_SH);
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(current_.string(), kMaxFileBytes, kRotatedFiles);
        logger_ = std::make_shared<spdlog::logger>("kesh", std::move(sink));
        logger_->set_pattern("%Y-%m-%d %H:%M:%S.%e %v", spdlog::pattern_time_type::local);
        // The logger filters nothing; every level reaches the file.
        logger_->set_level(spdlog::level::trace);
        logger_->flush_on(spdlog::level::warn);
    } catch (const std::exception& e) {
        // Goes to stderr because the log itself is what failed. Without a logger, write drops the
        // line, but the handlers still get it.
        std::fprintf(stderr, "KeshLog: cannot open %s: %s\n", current_.c_str(), e.what());
        logger_.reset();
    }
    // Closing releases the gate. It comes last, so the next process to start finds the rename done
    // and the shared lock held.
    if (gate >= 0) ::close(gate);
}

// Builds "W File.cpp:12 function [context] | message"; the brackets appear only when there is a
// context, even an empty one. The logger's pattern puts the time in front.
void KeshLog::write(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                    std::optional<std::string_view> context, std::string_view message, bool fatal) {
    std::string text;
    text.reserve(message.size() + 96);
    text += fatal ? 'F' : levelLetter(level);
    text += ' ';
    text += escapeControlCharacters(baseName(file));
    text += ':';
    text += std::to_string(line);
    text += ' ';
    text += escapeControlCharacters(function ? function : "");
    if (context) {
        text += " [";
        text += escapeControlCharacters(*context);
        text += ']';
    }
    text += " | ";
    text += escapeControlCharacters(message);

    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(mutex_);
        if (!opened_) openFiles();
        // The copy keeps the logger alive if closeFiles resets the member while this line is being
        // written.
        logger = logger_;
    }
    if (logger) {
        // The text goes in as an argument, never as the format.
        logger->log(fileLevel(level, fatal), "{}", text);
        if (fatal) logger->flush();
    }
}

void KeshLog::logLevel(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                       std::optional<std::string_view> context, std::string_view message) {
    write(level, file, function, line, context, message, false);
    callHandlers(level, file, function, line, context, message);
}

void KeshLog::callHandlers(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                           std::optional<std::string_view> context, std::string_view message) {
    // The list behind the pointer is never changed, only replaced, so the loop needs no lock. A
    // handler removed meanwhile can still get this line.
    std::shared_ptr<const std::vector<std::shared_ptr<KeshLogHandler>>> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = handlers_;
    }
    for (const auto& handler : *snapshot) {
        // Logging never fails for its caller, whatever a sink does.
        try {
            handler->logLevel(level, file, function, line, context, message);
        } catch (...) {
        }
    }
}

void KeshLog::logFatal(std::string_view exceptionDescription, const char* file, const char* function, std::int64_t line,
                       std::optional<std::string_view> context) {
    write(1, file, function, line, context, exceptionDescription, true);
    // The sinks see it as an error line: crash reporting turns it into an event.
    callHandlers(1, file, function, line, context, exceptionDescription);
}

std::string KeshLog::describeException(const std::exception& exception) {
    // Its text already carries the name, so no type is put in front.
    if (dynamic_cast<const platform::Exception*>(&exception) != nullptr) return exception.what();
    int status = 0;
    // The demangled name is allocated with malloc, hence free as the deleter. A std::runtime_error
    // with the text "x" becomes "std::runtime_error: x"; if demangling fails, the raw type name is
    // used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(exception).name(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = status == 0 && name ? name.get() : typeid(exception).name();
    text += ": ";
    text += exception.what();
    return text;
}

void KeshLog::logFatal(const std::exception& exception, std::optional<std::string_view> context,
                       std::source_location where) {
    logFatal(describeException(exception), where.file_name(), where.function_name(), where.line(), context);
}

void KeshLog::flush() {
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<const std::vector<std::shared_ptr<KeshLogHandler>>> snapshot;
    {
        std::lock_guard lock(mutex_);
        logger = logger_;
        snapshot = handlers_;
    }
    // Flushes only what is open: unlike write, this does not open the files.
    if (logger) logger->flush();
    for (const auto& handler : *snapshot) {
        try {
            handler->flush();
        } catch (...) {
        }
    }
}

void KeshLog::addLogHandler(std::shared_ptr<KeshLogHandler> handler) {
    std::lock_guard lock(mutex_);
    // The same handler object is registered once; a second add would give it each line twice.
    if (std::find(handlers_->begin(), handlers_->end(), handler) != handlers_->end()) return;
    // Copy, change, then replace: callers that hold the old list go on with it undisturbed.
    auto next = std::make_shared<std::vector<std::shared_ptr<KeshLogHandler>>>(*handlers_);
    next->push_back(std::move(handler));
    handlers_ = std::move(next);
}

void KeshLog::removeLogHandler(const std::shared_ptr<KeshLogHandler>& handler) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<std::shared_ptr<KeshLogHandler>>>(*handlers_);
    // A handler that is not in the list leaves the copy equal to the old one.
    next->erase(std::remove(next->begin(), next->end(), handler), next->end());
    handlers_ = std::move(next);
}

std::vector<std::shared_ptr<KeshLogHandler>> KeshLog::logHandler() const {
    std::lock_guard lock(mutex_);
    return *handlers_;
}

std::optional<std::filesystem::path> KeshLog::pathOfCurrentLogFile() const {
    std::lock_guard lock(mutex_);
    // Asking for the path opens the files, and so may turn the last run's file into the previous
    // one. The path is set even if the logger could not be created.
    if (!opened_) const_cast<KeshLog*>(this)->openFiles();
    if (current_.empty()) return std::nullopt;
    return current_;
}

std::optional<std::filesystem::path> KeshLog::pathOfPreviousLogFile() const {
    std::lock_guard lock(mutex_);
    // Open first, since only that sets previous_ and does the rename that can create the file.
    if (!opened_) const_cast<KeshLog*>(this)->openFiles();
    std::error_code error;
    if (previous_.empty() || !std::filesystem::exists(previous_, error)) return std::nullopt;
    return previous_;
}

void KeshLog::error(std::string_view message, std::source_location where) {
    // The four helpers pass the top value of their range: 1 is E, 3 is W and 31 is I, while
    // debug's 127 lies in the open range of D. Errors and warnings are flushed at once, the other
    // two are not.
    logLevel(1, where.file_name(), where.function_name(), where.line(), std::nullopt, message);
}
void KeshLog::warning(std::string_view message, std::source_location where) {
    logLevel(3, where.file_name(), where.function_name(), where.line(), std::nullopt, message);
}
void KeshLog::info(std::string_view message, std::source_location where) {
    logLevel(31, where.file_name(), where.function_name(), where.line(), std::nullopt, message);
}
void KeshLog::debug(std::string_view message, std::source_location where) {
    logLevel(127, where.file_name(), where.function_name(), where.line(), std::nullopt, message);
}

}  // namespace keshkit
