#include "platform/core/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

void lowerOwnThreadPriority(int steps) {
    // Linux applies a niceness read or set with the thread id to that thread only.
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, thread, std::min(19, current + steps));
}

}  // namespace platform
