#pragma once

namespace platform {

// Makes the calling thread `steps` nicer than it is (at most 19), for work
// nobody waits for. Relative, because a program already started nicer (a
// batch job run with `nice`) must never get threads more urgent than itself.
void lowerOwnThreadPriority(int steps);

}  // namespace platform
