#pragma once

#include <functional>

namespace keshkit {

class KeshQueue {
public:
    // Runs the block on the main queue. async true: returns at once; false:
    // returns after the block ran (inline when already on the main thread,
    // so it never deadlocks). What the block throws is logged and goes no
    // further, neither into the event loop nor to the caller.
    static void main(bool async, std::function<void()> block);
};

}  // namespace keshkit
