#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/crash/SentryBreadcrumb.h"
#include "platform/crash/SentryException.h"
#include "platform/crash/SentryLevel.h"

namespace platform {

// An event as the client sends it. The client fills in what is left empty
// (id, time, release, environment, user, tags, breadcrumbs, contexts) when
// the event is captured, before the before-send hook sees it.
struct SentryEvent {
    std::string eventId;  // 32 lower-case hexadecimal digits
    std::chrono::system_clock::time_point timestamp{};
    SentryLevel level = SentryLevel::error;
    std::optional<std::string> message;  // the formatted message text
    std::string logger;
    std::map<std::string, std::string> extra;
    std::map<std::string, std::string> tags;
    std::vector<SentryException> exceptions;
    std::vector<SentryBreadcrumb> breadcrumbs;
    std::string release;
    std::string environment;
    std::string userId;
    nlohmann::json contexts = nlohmann::json::object();

    static std::string newEventId();
    static std::string timestampText(std::chrono::system_clock::time_point time);

    // A one-line description for log lines.
    std::string description() const;
    // The event payload of the envelope protocol.
    nlohmann::json toJson() const;
};

}  // namespace platform
