#pragma once

#include "app/action/CommonActionRequestHandler.h"

namespace vellumo {

// The request handler of vellumo-ocr: results named "<name>.searchable.pdf" (or, with
// `ActionReplace`, after the source), made by VellumoKit's `OCROperation`.
class OCRActionRequestHandler : public CommonActionRequestHandler {
public:
    std::string newFileName(const std::filesystem::path& url) override;
    std::shared_ptr<platform::Operation> newOperation(const std::filesystem::path& url,
                                                      FileCompletion completionHandler) override;
};

}  // namespace vellumo
