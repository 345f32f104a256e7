/*
 * Reads one Boolean preference into a thread-safe static and returns that copy.
 */
#include "app/libs/extensions/DebugMode.h"

#include "platform/core/UserDefaults.h"

namespace vellumo {

bool isDebugMode() {
    static const bool debug = platform::UserDefaults::standardUserDefaults().boolForKey("Debug");
    return debug;
}

}  // namespace vellumo
