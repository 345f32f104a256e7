#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Leaves a record of a fatal signal or of std::terminate in a file whose path
// and fixed lines (release, user, ...) are prepared beforehand, so that the
// handlers only open, write and close: no allocation, no locks, nothing that
// is unsafe in a signal handler. The process then ends by the same signal.
class CrashRecorder {
public:
    struct Record {
        int signal = 0;  // 0: std::terminate or an exception that ended the process
        std::string name;  // "SIGSEGV", "std::terminate"
        std::string description;
        std::int64_t time = 0;  // seconds since the epoch
        std::map<std::string, std::string> fields;  // the prepared lines
    };

    // Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP
    // and std::terminate. `fields` are "key=value" lines written into every record.
    static bool install(const std::filesystem::path& recordPath, std::string_view fields);
    // Replaces the prepared lines (say, once the user is known).
    static void updateFields(std::string_view fields);
    static void uninstall();
    static bool isInstalled();

    // Writes the record as the handlers do; safe in a signal handler.
    static void writeRecord(int signal, const char* description);
    // Writes the record and ends the process with SIGABRT (recorded once).
    [[noreturn]] static void terminateWithRecord(const char* description);

    static std::optional<Record> read(const std::filesystem::path& recordPath);
    static std::string fieldsText(const std::map<std::string, std::string>& fields);
    static const char* signalName(int signal);
};

}  // namespace platform
