#pragma once

#include <functional>

namespace platform {

// Something that runs a block somewhere else: the main queue's executor, a
// serial queue's, a worker pool's. An empty executor means "the shared pool".
using Executor = std::function<void(std::function<void()>)>;

}  // namespace platform
