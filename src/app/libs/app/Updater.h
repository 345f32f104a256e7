#pragma once

#include <string_view>

namespace platform {
class UserDefaults;
}

namespace vellumo {

// The application's update checker. So far it answers the one question the
// preferences ask of it, whether this copy runs as a beta; the feed, the
// checks and their parameters build on this class.
class Updater {
public:
    // A "b" (lower case) anywhere in the short version, or the standard
    // defaults' "Beta" on. Evaluated anew at every call.
    static bool updaterIsBeta();
    static bool updaterIsBeta(std::string_view shortVersion, const platform::UserDefaults& standard);

    static constexpr const char* kBetaKey = "Beta";
};

}  // namespace vellumo
