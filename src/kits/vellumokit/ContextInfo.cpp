/*
 * Keeps one process-wide context behind a mutex and derives the container paths and the shared
 * settings suite from a copy of it. Every lookup reads the context afresh, so a later setContext
 * changes what the following calls return.
 */
#include "kits/vellumokit/ContextInfo.h"

#include "platform/core/UserDefaults.h"

#include <mutex>

#include "platform/core/Paths.h"

namespace vellumokit {

namespace {
std::mutex& contextMutex() {
    static std::mutex mutex;
    return mutex;
}
ContextInfo& storedContext() {
    static ContextInfo info;
    return info;
}
std::filesystem::path containerOf(const std::string& group) {
    // An empty group gives an empty path, not the directory that holds all groups.
    if (group.empty()) return {};
    return platform::Paths::dataHome() / "vellumo" / "groups" / group;
}
}  // namespace

void setContext(const ContextInfo& info) {
    std::lock_guard lock(contextMutex());
    storedContext() = info;
}

ContextInfo context() {
    std::lock_guard lock(contextMutex());
    return storedContext();
}

std::filesystem::path applicationGroupContainer() { return containerOf(context().applicationGroup); }
std::filesystem::path companyGroupContainer() { return containerOf(context().companyGroup); }

platform::UserDefaults& sharedSuite() {
    const std::string group = context().applicationGroup;
    return platform::UserDefaults::suite(group.empty() ? "T4RV9KQ2LX.vellumo" : group);
}

}  // namespace vellumokit
