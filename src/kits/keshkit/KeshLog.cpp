#include "kits/keshkit/KeshLog.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "platform/core/BundleInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"

namespace keshkit {
namespace {

std::atomic<bool> gExtensionProcess{false};

constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;
constexpr std::size_t kRotatedFiles = 2;

std::string_view baseName(const char* path) {
    std::string_view view(path ? path : "");
    auto slash = view.find_last_of('/');
    return slash == std::string_view::npos ? view : view.substr(slash + 1);
}

std::string logBaseName() {
    std::string name = platform::mainBundleInfo().name;
    if (name.empty()) {
        name = "Vellumo";
    }
    // The name comes from the build, but keep it a plain file name all the same.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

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

std::string KeshLog::escapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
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
        std::string fileText(file), functionText(function);
        logLevel(level, fileText.c_str(), functionText.c_str(), line, std::nullopt, message);
    });
}

KeshLog::~KeshLog() = default;

std::filesystem::path KeshLog::logsFolder() { return platform::Paths::stateHome() / "vellumo" / "logs"; }

void KeshLog::configureForExtension() { gExtensionProcess = true; }

std::vector<std::filesystem::path> KeshLog::getExtensionLogFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(logsFolder(), error)) {
        if (!folder.is_directory(error)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path(), error)) {
            if (entry.is_regular_file(error) && entry.path().extension() == ".log") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void KeshLog::openFiles() {
    opened_ = true;
    std::filesystem::path folder = logsFolder();
    if (gExtensionProcess) {
        folder /= platform::mainBundleInfo().identifier;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);

    const std::string base = logBaseName();
    current_ = folder / (base + ".log");
    previous_ = folder / (base + ".previous.log");
    if (std::filesystem::exists(current_, error)) {
        std::filesystem::rename(current_, previous_, error);
    }
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(current_.string(), kMaxFileBytes, kRotatedFiles);
        logger_ = std::make_shared<spdlog::logger>("kesh", std::move(sink));
        logger_->set_pattern("%Y-%m-%d %H:%M:%S.%e %v", spdlog::pattern_time_type::local);
        logger_->set_level(spdlog::level::trace);
        logger_->flush_on(spdlog::level::warn);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "KeshLog: cannot open %s: %s\n", current_.c_str(), e.what());
        logger_.reset();
    }
}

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
        logger = logger_;
    }
    if (logger) {
        // The text goes in as an argument, never as the format.
        logger->log(fatal ? spdlog::level::critical : spdlog::level::info, "{}", text);
        if (fatal) logger->flush();
    }
}

void KeshLog::logLevel(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                       std::optional<std::string_view> context, std::string_view message) {
    write(level, file, function, line, context, message, false);
    std::shared_ptr<const std::vector<std::shared_ptr<KeshLogHandler>>> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = handlers_;
    }
    for (const auto& handler : *snapshot) {
        handler->logLevel(level, file, function, line, context, message);
    }
}

void KeshLog::logFatal(std::string_view exceptionDescription, const char* file, const char* function, std::int64_t line,
                       std::optional<std::string_view> context) {
    write(1, file, function, line, context, exceptionDescription, true);
}

void KeshLog::flush() {
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<const std::vector<std::shared_ptr<KeshLogHandler>>> snapshot;
    {
        std::lock_guard lock(mutex_);
        logger = logger_;
        snapshot = handlers_;
    }
    if (logger) logger->flush();
    for (const auto& handler : *snapshot) handler->flush();
}

void KeshLog::addLogHandler(std::shared_ptr<KeshLogHandler> handler) {
    std::lock_guard lock(mutex_);
    if (std::find(handlers_->begin(), handlers_->end(), handler) != handlers_->end()) return;
    auto next = std::make_shared<std::vector<std::shared_ptr<KeshLogHandler>>>(*handlers_);
    next->push_back(std::move(handler));
    handlers_ = std::move(next);
}

void KeshLog::removeLogHandler(const std::shared_ptr<KeshLogHandler>& handler) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<std::shared_ptr<KeshLogHandler>>>(*handlers_);
    next->erase(std::remove(next->begin(), next->end(), handler), next->end());
    handlers_ = std::move(next);
}

std::vector<std::shared_ptr<KeshLogHandler>> KeshLog::logHandler() const {
    std::lock_guard lock(mutex_);
    return *handlers_;
}

std::optional<std::filesystem::path> KeshLog::pathOfCurrentLogFile() const {
    std::lock_guard lock(mutex_);
    if (!opened_) const_cast<KeshLog*>(this)->openFiles();
    if (current_.empty()) return std::nullopt;
    return current_;
}

std::optional<std::filesystem::path> KeshLog::pathOfPreviousLogFile() const {
    std::lock_guard lock(mutex_);
    if (!opened_) const_cast<KeshLog*>(this)->openFiles();
    std::error_code error;
    if (previous_.empty() || !std::filesystem::exists(previous_, error)) return std::nullopt;
    return previous_;
}

void KeshLog::error(std::string_view message, std::source_location where) {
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
