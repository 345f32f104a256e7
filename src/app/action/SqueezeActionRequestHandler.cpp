/*
 * Names the squeezed results and creates the operation for one source file. The block set here
 * runs on completion and hands over to the base's operationFinished together with this variant's
 * log lines.
 */
#include "app/action/SqueezeActionRequestHandler.h"

#include "app/libs/logging_common/Log.h"
#include "kits/vellumokit/operations/SqueezeOperation.h"

namespace vellumo {

std::string SqueezeActionRequestHandler::newFileName(const std::filesystem::path& url) { return resultName(url, ".min.pdf"); }

std::shared_ptr<platform::Operation> SqueezeActionRequestHandler::newOperation(const std::filesystem::path& url,
                                                          FileCompletion completionHandler) {
    log().info("🔧 Creating SqueezeOperation for: " + urlText(url));
    auto operation = std::make_shared<vellumokit::SqueezeOperation>(url);
    // Captured weakly to avoid a cycle, as the operation owns its block. If it is gone by the time
    // the block runs, operationFinished gives the host error 997 instead of data.
    std::weak_ptr<vellumokit::SqueezeOperation> weak = operation;
    auto self = std::static_pointer_cast<SqueezeActionRequestHandler>(shared_from_this());
    operation->setCompletionBlock([weak, self, url, completionHandler] {
        static const CompletionLines lines{"✅ SqueezeOperation completionBlock started", "❌ Operation was deallocated before completion", "✅ Progress set to complete: ", "✅ Got resultData with size: ", "✅ Result written to ", "❌ Error in completionBlock: "};
        self->operationFinished(weak, url, completionHandler, lines);
    });
    return operation;
}

}  // namespace vellumo
