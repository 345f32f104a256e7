#pragma once

#include <functional>

namespace keshkit {

class KeshAsync {
public:
    // Runs the block on a background thread of KeshKit's own pool and returns
    // at once. What the block throws is logged and goes no further.
    static void async(std::function<void()> block);
};

}  // namespace keshkit
