/*
 * Resolves per-user base folders from environment variables, with places below the home folder as
 * fallback.
 */
#include "platform/core/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

// With HOME=/home/user and XDG_CACHE_HOME unset, empty or relative, the cache folder becomes
// /home/user/.cache.
std::filesystem::path fromEnvironment(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative paths.
    if (value && *value == '/') {
        return value;
    }
    return Paths::home() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path Paths::home() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    // getpwuid() returns null for a user without an entry, and its result points to storage that
    // later calls may overwrite, so the path is copied out at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path Paths::configHome() { return fromEnvironment("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path Paths::dataHome() { return fromEnvironment("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path Paths::stateHome() { return fromEnvironment("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path Paths::cacheHome() { return fromEnvironment("XDG_CACHE_HOME", ".cache"); }

}  // namespace platform
