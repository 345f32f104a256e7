/*
 * Collects log lines in a sink that the constructor registers with one of two loggers and the
 * destructor removes from the same one. Lines arrive through the sink on whichever thread logs,
 * and the reading methods work on copies taken under the sink's mutex. Only lines logged between
 * construction and destruction are seen.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/libs/logging_common/Log.h"
#include "app/libs/logging_common/ZvLogHub.h"
#include "kits/keshkit/KeshLog.h"

namespace testsupport {

// Records log lines while it lives: those of the application's logger
// (ZvLogHub) or those the kits write through KeshLog.
class LogCapture {
public:
    enum class Source { application, kits };
    struct Line {
        vellumo::ZvLogLevel level;
        std::string message;
    };

    explicit LogCapture(Source source = Source::application) : source_(source), sink_(std::make_shared<Sink>()) {
        if (source_ == Source::application) {
            vellumo::log();  // the hub's own sink first, as in the programs
            vellumo::ZvLogHub::shared()->addHandler(sink_);
        } else {
            keshkit::KeshLog::sharedObject().addLogHandler(sink_);
        }
    }
    ~LogCapture() {
        if (source_ == Source::application) {
            vellumo::ZvLogHub::shared()->removeHandler(sink_);
        } else {
            keshkit::KeshLog::sharedObject().removeLogHandler(sink_);
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy, so callers can loop over it without holding the lock while other threads go
    // on logging.
    std::vector<Line> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const Line& line : lines()) result.push_back(line.message);
        return result;
    }
    std::vector<std::string> messages(vellumo::ZvLogLevel level) const {
        std::vector<std::string> result;
        for (const Line& line : lines()) {
            if (line.level == level) result.push_back(line.message);
        }
        return result;
    }
    bool contains(const std::string& part) const { return count(part) > 0; }
    // Counts lines, not occurrences: a line "retry, retry" adds one for "retry". An empty part
    // matches every recorded line.
    std::size_t count(const std::string& part) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Line& line) {
            return line.message.find(part) != std::string::npos;
        }));
    }
    // The lines so far, forgotten here.
    std::vector<Line> take() {
        std::lock_guard lock(sink_->mutex);
        // Moving the lines out and leaving an empty list is one step under the lock, so a line
        // logged meanwhile lands either in this result or in the next, never lost or doubled.
        return std::exchange(sink_->lines, {});
    }
    void clear() { take(); }

private:
    // Implements both handler interfaces, so one object fits either logger. It keeps no pointer
    // back to the LogCapture.
    struct Sink : vellumo::ZvLogHandler, keshkit::KeshLogHandler {
        void log(vellumo::ZvLogLevel level, std::string_view, std::string_view, std::int64_t,
                 const std::optional<std::string>&, std::string_view message, const std::any&) override {
            add(level, message);
        }
        void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                      std::string_view message) override {
            // The numeric level is converted implicitly, with no mapping between the two loggers'
            // scales.
            add(level, message);
        }
        void flush() override {}
        void add(vellumo::ZvLogLevel level, std::string_view message) {
            std::lock_guard lock(mutex);
            // The message is copied because the view need not outlive the call.
            lines.push_back({level, std::string(message)});
        }
        mutable std::mutex mutex;
        std::vector<Line> lines;
    };
    Source source_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport
