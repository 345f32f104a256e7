#pragma once

#include <filesystem>

namespace platform {

// The XDG base folders, read from the environment at each call so that tests
// can point them elsewhere. Each falls back to its standard place in $HOME.
struct Paths {
    static std::filesystem::path configHome();   // $XDG_CONFIG_HOME or ~/.config
    static std::filesystem::path dataHome();     // $XDG_DATA_HOME or ~/.local/share
    static std::filesystem::path stateHome();    // $XDG_STATE_HOME or ~/.local/state
    static std::filesystem::path cacheHome();    // $XDG_CACHE_HOME or ~/.cache
    static std::filesystem::path home();
};

}  // namespace platform
