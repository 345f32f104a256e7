#pragma once

#include "app/action/CommonActionRequestHandler.h"

namespace vellumo {

// The request handler of vellumo-squeeze: results named "<name>.min.pdf" (or, with
// `ActionReplace`, after the source), made by VellumoKit's `SqueezeOperation`.
class SqueezeActionRequestHandler : public CommonActionRequestHandler {
public:
    std::string newFileName(const std::filesystem::path& url) override;
    std::shared_ptr<platform::Operation> newOperation(const std::filesystem::path& url,
                                                      FileCompletion completionHandler) override;
};

}  // namespace vellumo
