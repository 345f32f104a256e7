#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/HttpClient.h"

namespace platform {

// What the service asked us to hold back, per data category ("error",
// "session", ...; "" stands for all of them), from X-Sentry-Rate-Limits on any
// reply, or from Retry-After on a 429 without it.
class SentryRateLimits {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    void update(const HttpResponse& response, TimePoint now);
    bool isLimited(std::string_view category, TimePoint now) const;
    // The end of the limit for the category (or for all), or the epoch.
    TimePoint limitedUntil(std::string_view category) const;

private:
    void extend(const std::string& category, TimePoint until);

    mutable std::mutex mutex_;
    std::map<std::string, TimePoint, std::less<>> until_;
};

}  // namespace platform
