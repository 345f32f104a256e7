#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "kits/keshkit/KeshLogHandler.h"

namespace spdlog {
class logger;
}

namespace keshkit {

// The process's log files: spdlog rotating files under
// $XDG_STATE_HOME/vellumo/logs/. The application writes "<Name>.log" there and
// keeps the previous run's file as "<Name>.previous.log"; an extension process
// (after configureForExtension) writes "<identifier>.log" and
// "<identifier>.previous.log" in a folder of its own, logs/<identifier>/.
// The files are opened with the first line.
class KeshLog {
public:
    static KeshLog& sharedObject();

    // Writes one line. The message is data: it is never used as a format, and
    // control characters in it are escaped before they reach the file.
    void logLevel(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                  std::optional<std::string_view> context, std::string_view message);
    // A fatal line for an exception, flushed at once; the sinks get it as an
    // error line.
    void logFatal(std::string_view exceptionDescription, const char* file, const char* function, std::int64_t line,
                  std::optional<std::string_view> context);
    // The same for a caught exception, described as "<its type>: <what()>"
    // (a platform::Exception as "<name>: <reason>"), with the caller's place.
    void logFatal(const std::exception& exception, std::optional<std::string_view> context = std::nullopt,
                  std::source_location where = std::source_location::current());
    static std::string describeException(const std::exception& exception);
    void flush();

    // Extra sinks, in registration order; called outside the lock.
    void addLogHandler(std::shared_ptr<KeshLogHandler> handler);
    void removeLogHandler(const std::shared_ptr<KeshLogHandler>& handler);
    std::vector<std::shared_ptr<KeshLogHandler>> logHandler() const;

    std::optional<std::filesystem::path> pathOfCurrentLogFile() const;
    std::optional<std::filesystem::path> pathOfPreviousLogFile() const;

    // The calling process is an extension: its files go to a folder of its own.
    // Call it before the first line: a line written earlier opens (and may
    // rotate) the application's files; later lines go to the extension's.
    static void configureForExtension();
    // The log files of every extension process.
    static std::vector<std::filesystem::path> getExtensionLogFiles();

    static std::filesystem::path logsFolder();
    static std::string escapeControlCharacters(std::string_view text);

    // Lines of the kits and the crash glue, with the caller's place filled in.
    void error(std::string_view message, std::source_location where = std::source_location::current());
    void warning(std::string_view message, std::source_location where = std::source_location::current());
    void info(std::string_view message, std::source_location where = std::source_location::current());
    void debug(std::string_view message, std::source_location where = std::source_location::current());

    ~KeshLog();

private:
    KeshLog();
    void openFiles();
    void closeFiles();
    void callHandlers(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                      std::optional<std::string_view> context, std::string_view message);
    void write(std::uint8_t level, const char* file, const char* function, std::int64_t line,
               std::optional<std::string_view> context, std::string_view message, bool fatal);

    mutable std::mutex mutex_;
    std::shared_ptr<spdlog::logger> logger_;
    std::filesystem::path current_;
    std::filesystem::path previous_;
    bool opened_ = false;
    int liveLock_ = -1;  // held shared while this process writes the files
    std::shared_ptr<const std::vector<std::shared_ptr<KeshLogHandler>>> handlers_;
};

// Short level tags used in the files.
char levelLetter(std::uint8_t level);

}  // namespace keshkit
