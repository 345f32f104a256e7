/*
 * Names the results of the PDF/A conversion and creates the operation for one source file. The
 * completion block set on it leaves progress, logging and delivery to the shared base.
 */
#include "app/action/PDFAActionRequestHandler.h"

#include "app/libs/logging_common/Log.h"
#include "kits/vellumokit/operations/PDFAOperation.h"

namespace vellumo {

std::string PDFAActionRequestHandler::newFileName(const std::filesystem::path& url) { return resultName(url, ".pdfa.pdf"); }

std::shared_ptr<platform::Operation> PDFAActionRequestHandler::newOperation(const std::filesystem::path& url,
                                                          FileCompletion completionHandler) {
    log().info("🔧 Creating PDFAOperation for: " + urlText(url));
    auto operation = std::make_shared<vellumokit::PDFAOperation>(url);
    std::weak_ptr<vellumokit::PDFAOperation> weak = operation;
    // The cast to this class is needed because operationFinished is protected and cannot be called
    // here through a base pointer. The operation itself is captured weakly, since a block it
    // stores must not own it.
    auto self = std::static_pointer_cast<PDFAActionRequestHandler>(shared_from_this());
    operation->setCompletionBlock([weak, self, url, completionHandler] {
        static const CompletionLines lines{"✅ PDFAOperation completionBlock started", "❌ Operation was deallocated before completion", "✅ Progress set to complete: ", "✅ Got resultData with size: ", "✅ Result written to ", "❌ Error in completionBlock: "};
        self->operationFinished(weak, url, completionHandler, lines);
    });
    return operation;
}

}  // namespace vellumo
