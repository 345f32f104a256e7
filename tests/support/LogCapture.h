#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/libs/logging_common/Log.h"
#include "app/libs/logging_common/ZvLogHub.h"

namespace testsupport {

// Records the lines of the process logger while it lives.
class LogCapture {
public:
    struct Line {
        vellumo::ZvLogLevel level;
        std::string message;
    };

    LogCapture() : sink_(std::make_shared<Sink>()) {
        vellumo::log();  // the hub's own sink first, as in the programs
        vellumo::ZvLogHub::shared()->addHandler(sink_);
    }
    ~LogCapture() { vellumo::ZvLogHub::shared()->removeHandler(sink_); }

    std::vector<Line> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    std::vector<std::string> messages(vellumo::ZvLogLevel level) const {
        std::vector<std::string> result;
        for (const Line& line : lines()) {
            if (line.level == level) result.push_back(line.message);
        }
        return result;
    }

private:
    struct Sink : vellumo::ZvLogHandler {
        void log(vellumo::ZvLogLevel level, std::string_view, std::string_view, std::int64_t,
                 const std::optional<std::string>&, std::string_view message, const std::any&) override {
            std::lock_guard lock(mutex);
            lines.push_back({level, std::string(message)});
        }
        void flush() override {}
        mutable std::mutex mutex;
        std::vector<Line> lines;
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport
