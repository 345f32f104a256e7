/*
 * Keeps the time until which sending is held back, per category, and answers whether a category is
 * held back now. A reply is read in update, which turns delays into absolute end times and passes
 * them to extend; the queries then compare those times with the caller's clock. One mutex guards
 * the map, so replies and queries may come from different threads. Old entries stay in the map but
 * stop counting once their time has passed.
 */
#include "platform/crash/SentryRateLimits.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {
namespace {

// The wait after a 429 whose Retry-After is absent or cannot be read.
constexpr std::chrono::seconds kDefaultRetryAfter{60};

// Keeps empty parts, and empty text gives one empty part, so the field positions in a group stay
// fixed. The views point into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::optional<double> seconds(std::string_view text) {
    std::string copy(trimmed(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // The whole text must be a number: "60s" fails at the "s", and an HTTP date fails too, which
    // lets update try httpDate next.
    if (end == copy.c_str() || *end != 0 || !std::isfinite(value) || value < 0) return std::nullopt;
    return std::min(value, 86400.0 * 30);  // a month at most, whatever a reply says
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or one of the older forms
// HTTP still allows), read by libcurl, whose parser ignores the locale.
std::optional<SentryRateLimits::TimePoint> httpDate(std::string_view text) {
    const std::string copy(trimmed(text));
    if (copy.empty()) return std::nullopt;
    const std::time_t seconds = curl_getdate(copy.c_str(), nullptr);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return SentryRateLimits::TimePoint(std::chrono::seconds(seconds));
}

}  // namespace

// The caller holds mutex_. A new slot starts at the epoch, and a shorter limit never cuts a longer
// one that is already running.
void SentryRateLimits::extend(const std::string& category, TimePoint until) {
    auto& slot = until_[category];
    if (until > slot) slot = until;
}

void SentryRateLimits::update(const HttpResponse& response, TimePoint now) {
    std::lock_guard lock(mutex_);
    if (auto header = response.header("X-Sentry-Rate-Limits")) {
        // <limit> = <seconds>:<category>;<category>...:<scope>[:<reason>...], limits joined by ","
        for (std::string_view group : split(*header, ',')) {
            auto fields = split(trimmed(group), ':');
            if (fields.size() < 2) continue;
            auto delay = seconds(fields[0]);
            if (!delay) continue;
            // Part seconds are rounded up: "2.5:error;session:org" holds back error and session
            // for 3000 ms.
            TimePoint until = now + std::chrono::milliseconds(static_cast<long long>(std::ceil(*delay) * 1000));
            std::string_view categories = trimmed(fields[1]);
            if (categories.empty()) {
                extend("", until);
            } else {
                for (std::string_view category : split(categories, ';')) {
                    if (!trimmed(category).empty()) extend(std::string(trimmed(category)), until);
                }
            }
        }
        // With this header present neither the status nor Retry-After is looked at, even if no
        // group could be read.
        return;
    }
    if (response.status != 429) return;
    std::chrono::milliseconds delay = kDefaultRetryAfter;
    if (auto retry = response.header("Retry-After")) {
        if (auto value = seconds(*retry)) {
            delay = std::chrono::milliseconds(static_cast<long long>(std::ceil(*value) * 1000));
        } else {
            if (auto at = httpDate(*retry)) {
                // A date already past gives a delay of 0, so the limit ends at now and isLimited
                // says no.
                delay = std::max(std::chrono::milliseconds(0),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(*at - now));
            }
        }
    }
    extend("", now + delay);
}

SentryRateLimits::TimePoint SentryRateLimits::limitedUntil(std::string_view category) const {
    std::lock_guard lock(mutex_);
    TimePoint result{};
    // The entry under "" covers all categories, so the later of it and the category's own end
    // wins.
    if (auto all = until_.find(std::string_view()); all != until_.end()) result = all->second;
    if (auto own = until_.find(category); own != until_.end() && own->second > result) result = own->second;
    return result;
}

bool SentryRateLimits::isLimited(std::string_view category, TimePoint now) const {
    return limitedUntil(category) > now;
}

}  // namespace platform
