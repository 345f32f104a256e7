/*
 * Adds a sink to the shared KeshLog on construction and takes it out on destruction, so a test
 * sees what was logged in between. The sink appends under its mutex, and the queries read the same
 * lines under that lock.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kits/keshkit/KeshLog.h"

namespace keshmailtest {

// Records the kits' log lines while it lives.
class KitLogCapture {
public:
    KitLogCapture() : sink_(std::make_shared<Sink>()) { keshkit::KeshLog::sharedObject().addLogHandler(sink_); }
    ~KitLogCapture() { keshkit::KeshLog::sharedObject().removeLogHandler(sink_); }

    std::vector<std::string> messages() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    // Searches the copy from messages(), so lines logged meanwhile neither wait for the search nor
    // disturb it.
    bool contains(const std::string& part) const {
        for (const std::string& line : messages()) {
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

}  // namespace keshmailtest
