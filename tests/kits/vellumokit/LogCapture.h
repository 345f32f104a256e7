/*
 * Registers a private sink with the shared KeshLog for the length of a scope, gathers messages
 * there under a mutex, and lets a test ask whether one of them held a given text.
 */
#pragma once

// Collects the lines KeshLog writes while it lives.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kits/keshkit/KeshLog.h"

namespace testsupport {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { keshkit::KeshLog::sharedObject().addLogHandler(sink_); }
    ~LogCapture() { keshkit::KeshLog::sharedObject().removeLogHandler(sink_); }
    // A copy would share sink_, and its destructor would take the handler out while the first
    // capture still needs it.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& part) const {
        // Held for the whole search, since an append from another thread could move the vector's
        // storage.
        std::lock_guard lock(sink_->mutex);
        for (const auto& line : sink_->lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

private:
    struct Sink : keshkit::KeshLogHandler {
        void logLevel(std::uint8_t, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                      std::string_view message) override {
            std::lock_guard lock(mutex);
            lines.emplace_back(message);
        }
        void flush() override {}
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport
