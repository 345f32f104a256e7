#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/Error.h"
#include "platform/extension/ExtensionItem.h"

namespace platform {

// One request to an extension: the input items the host hands over, and the
// end of the request (the returned items, or an error). Input items are held
// as they come; an extension expects ExtensionItem values
// (std::shared_ptr<ExtensionItem>) among them.
class ExtensionContext {
public:
    using Items = std::vector<std::shared_ptr<ExtensionItem>>;
    // Called once when the request ends: the returned items, or the error it was cancelled with.
    using RequestEnd = std::function<void(const Items& items, const std::optional<Error>& error)>;

    explicit ExtensionContext(std::vector<std::any> inputItems, RequestEnd onEnd = {});

    const std::vector<std::any>& inputItems() const { return inputItems_; }

    // Ends the request with these items; the completion handler (when given)
    // runs afterwards with false (the request did not expire). Only the first
    // end counts.
    void completeRequestReturningItems(Items items, std::function<void(bool expired)> completionHandler);
    void cancelRequestWithError(Error error);

    bool isEnded() const;
    Items returnedItems() const;
    std::optional<Error> cancelError() const;

private:
    bool end(Items items, std::optional<Error> error);

    const std::vector<std::any> inputItems_;
    RequestEnd onEnd_;
    mutable std::mutex mutex_;
    bool ended_ = false;
    Items returned_;
    std::optional<Error> error_;
};

}  // namespace platform
