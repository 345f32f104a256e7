#pragma once

#include <memory>

#include "platform/core/Progress.h"

namespace platform {

// An operation that reports how far it has come through a progress of its
// own. Operation classes adopt it beside deriving from Operation.
class OperationWithProgress {
public:
    virtual ~OperationWithProgress() = default;
    virtual std::shared_ptr<Progress> progress() const = 0;
};

}  // namespace platform
