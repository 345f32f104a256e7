#pragma once

#include <QByteArray>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/OperationWithProgress.h"
#include "platform/extension/ExtensionRequestHandling.h"
#include "platform/extension/ItemProvider.h"
#include "platform/extension/ProcessInfo.h"

namespace vellumo {

// The request handler the three file actions share. A request completes at
// once with one PDF promise per loaded file; the work for a file runs only
// when the host asks its promise, one file at a time on the handler's queue.
// Make handlers with std::make_shared: promises hold them weakly.
class CommonActionRequestHandler : public platform::ExtensionRequestHandling,
                                   public std::enable_shared_from_this<CommonActionRequestHandler> {
public:
    using FileCompletion = platform::ItemProvider::FileCompletion;

    // Error domains handed to the host.
    static constexpr const char* kOperationDeallocated = "Operation deallocated";  // 997
    static constexpr const char* kSelfDeallocated = "Self deallocated";            // 998
    static constexpr const char* kNotAbleToHandleFile = "Not able to handle file"; // 999
    // The user information entry of a 999 error that says why, in the kit's
    // words ("the PDF is encrypted"), when the operation knows.
    static constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";

    CommonActionRequestHandler();
    ~CommonActionRequestHandler() override;

    virtual std::string newFileName(const std::filesystem::path& url) = 0;
    virtual std::shared_ptr<platform::Operation> newOperation(const std::filesystem::path& url,
                                                              FileCompletion completionHandler) = 0;
    void beginRequest(std::shared_ptr<platform::ExtensionContext> context) override;
    virtual std::shared_ptr<platform::ItemProvider> createModifiedFile(const std::filesystem::path& url);
    // A fresh folder with the result's name in it; none, with the error, when
    // the folder cannot be made.
    virtual std::optional<std::filesystem::path> resultFileUrl(const std::filesystem::path& url,
                                                               platform::Error* error);

    // How often the host asked for the result of the file.
    int loadHandlerCallCount(const std::filesystem::path& url) const;
    bool hasActiveOperation(const std::filesystem::path& url) const;
    platform::OperationQueue& queue() { return queue_; }

    // "file:///…", as URLs are shown in the log.
    static std::string urlText(const std::filesystem::path& url);

protected:
    // The variants' completion-block log lines (the texts differ between them).
    struct CompletionLines {
        std::string started;      // A
        std::string deallocated;  // B
        std::string progress;     // C, followed by "<completed>/<total>"
        std::string gotData;      // E, followed by "<bytes> bytes"
        std::string written;      // F, followed by the target URL
        std::string error;        // G, followed by the error
    };

    // The result name of the variants: the source's name without its last
    // extension plus `suffix`; with `ActionReplace`, the source's own name,
    // an extension other than "pdf" becoming ".pdf".
    std::string resultName(const std::filesystem::path& url, const std::string& suffix) const;

    // The completion block of the variants' operations.
    template <class Op>
    void operationFinished(const std::weak_ptr<Op>& weak, const std::filesystem::path& url,
                           const FileCompletion& completion, const CompletionLines& lines) {
        logInfo(lines.started);
        auto operation = weak.lock();
        if (!operation) {
            logWarning(lines.deallocated);
            completion(std::nullopt, false, platform::Error(kOperationDeallocated, 997));
            return;
        }
        completeProgress(*operation->progress(), lines.progress);
        deliver(operation->resultData(), operation->failureReason(), url, completion, lines);
    }

private:
    void completeProgress(platform::Progress& progress, const std::string& line);
    void deliver(const std::optional<QByteArray>& data, const std::string& failureReason,
                 const std::filesystem::path& url, const FileCompletion& completion, const CompletionLines& lines);
    std::shared_ptr<platform::Progress> loadHandler(const std::filesystem::path& url, FileCompletion completion);
    static void logInfo(const std::string& line);
    static void logWarning(const std::string& line);

    platform::OperationQueue queue_;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, int> loadHandlerCallCount_;
    std::map<std::filesystem::path,
             std::pair<std::shared_ptr<platform::Operation>, platform::ProcessInfo::ActivityToken>>
        activeOperations_;
};

}  // namespace vellumo
