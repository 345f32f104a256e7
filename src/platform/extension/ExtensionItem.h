#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/extension/ItemProvider.h"

namespace platform {

// One item of an extension request: its attachments (absent is not the same
// as empty) and user information.
class ExtensionItem {
public:
    static constexpr const char* kAttachmentsKey = "NSExtensionItemAttachmentsKey";

    const std::optional<std::vector<std::shared_ptr<ItemProvider>>>& attachments() const { return attachments_; }
    void setAttachments(std::optional<std::vector<std::shared_ptr<ItemProvider>>> attachments) {
        attachments_ = std::move(attachments);
    }
    const std::map<std::string, std::any>& userInfo() const { return userInfo_; }
    void setUserInfo(std::map<std::string, std::any> userInfo) { userInfo_ = std::move(userInfo); }

private:
    std::optional<std::vector<std::shared_ptr<ItemProvider>>> attachments_;
    std::map<std::string, std::any> userInfo_;
};

}  // namespace platform
