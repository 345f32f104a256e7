/*
 * Collects the tags and the user for events; it does no locking of its own.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/crash/SentryUser.h"

namespace platform {

// What every later event carries.
struct SentryScope {
    std::map<std::string, std::string> tags;
    std::optional<SentryUser> user;

    // Replaces the whole map, so earlier tags missing from newTags are gone.
    void setTags(std::map<std::string, std::string> newTags) { tags = std::move(newTags); }
    void setTag(const std::string& key, const std::string& value) { tags[key] = value; }
    void setUser(std::optional<SentryUser> newUser) { user = std::move(newUser); }
};

}  // namespace platform
