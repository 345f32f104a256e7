/*
 * Passes log messages to one process-wide sink, or to stderr while none is set.
 */
#include "platform/core/PlatformLog.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace {

std::mutex& sinkMutex() {
    // Created on first use, so logging works even from constructors of other static objects.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const PlatformLogSink>& sinkSlot() {
    static std::shared_ptr<const PlatformLogSink> slot;
    return slot;
}

}  // namespace

void setPlatformLogSink(PlatformLogSink sink) {
    auto next = sink ? std::make_shared<const PlatformLogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(next);
}

void platformLog(std::uint8_t level, std::string_view message, std::source_location where) {
    std::shared_ptr<const PlatformLogSink> sink;
    {
        // The sink is called through a copied pointer without the mutex, so it may log itself or
        // be replaced while it runs.
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        (*sink)(level, where.file_name(), where.function_name(), where.line(), message);
        return;
    }
    if (level <= kPlatformLogWarning) {
        // %s needs a terminating null, which a string_view does not promise.
        std::string line(message);
        std::fprintf(stderr, "%s %s\n", level == kPlatformLogError ? "error:" : "warning:", line.c_str());
    }
}

}  // namespace platform
