#pragma once

#include <filesystem>
#include <string>

namespace platform {
class UserDefaults;
}

namespace vellumokit {

// Where the kit finds its shared settings and data: the application's group
// ("T4RV9KQ2LX.vellumo") and the company's group ("T4RV9KQ2LX.marrowin").
struct ContextInfo {
    std::string applicationGroup;
    std::string companyGroup;

    bool operator==(const ContextInfo&) const = default;
};

// Called once per process before any other call of the kit.
void setContext(const ContextInfo& info);
ContextInfo context();

// The groups' containers, $XDG_DATA_HOME/vellumo/groups/<group>/ (not created
// here). Empty when no context was set.
std::filesystem::path applicationGroupContainer();
std::filesystem::path companyGroupContainer();

// The settings suite the application and the action programs share: that of
// the application group the kit was given, the product's own before that.
platform::UserDefaults& sharedSuite();

}  // namespace vellumokit
