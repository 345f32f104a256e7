/*
 * Names the results of text recognition and creates the operation that produces them. When the
 * operation ends, its completion block passes the outcome to operationFinished of the shared base,
 * which reports to the host.
 */
#include "app/action/OCRActionRequestHandler.h"

#include "app/libs/logging_common/Log.h"
#include "kits/vellumokit/operations/OCROperation.h"

namespace vellumo {

std::string OCRActionRequestHandler::newFileName(const std::filesystem::path& url) { return resultName(url, ".searchable.pdf"); }

std::shared_ptr<platform::Operation> OCRActionRequestHandler::newOperation(const std::filesystem::path& url,
                                                          FileCompletion completionHandler) {
    log().info("🔧 Creating OCROperation for: " + urlText(url));
    auto operation = std::make_shared<vellumokit::OCROperation>(url);
    // The operation stores the block, so a strong pointer to it in there would keep it alive for
    // good. The handler is held strongly and stays valid until the block is released.
    std::weak_ptr<vellumokit::OCROperation> weak = operation;
    auto self = std::static_pointer_cast<OCRActionRequestHandler>(shared_from_this());
    operation->setCompletionBlock([weak, self, url, completionHandler] {
        static const CompletionLines lines{"✅ OCROperation completionBlock started", "❌ Operation was deallocated", "✅ Progress completed: ", "✅ Got resultData: ", "✅ Written to: ", "❌ Error: "};
        self->operationFinished(weak, url, completionHandler, lines);
    });
    return operation;
}

}  // namespace vellumo
