#pragma once

#include <memory>

#include "platform/extension/ExtensionContext.h"

namespace platform {

// The principal object of an extension: the host hands it each request.
class ExtensionRequestHandling {
public:
    virtual ~ExtensionRequestHandling() = default;
    virtual void beginRequest(std::shared_ptr<ExtensionContext> context) = 0;
};

}  // namespace platform
