#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

#include "app/libs/support/SupportAttachment.h"
#include "app/libs/support/SupportAttachmentAction.h"
#include "app/libs/support/SupportMetadata.h"

namespace vellumo {

// What one support form is opened with.
struct SupportFormConfig {
    QUrl endpointURL;  // empty: the build has no support inbox, Send fails at once
    QString project;
    SupportMetadata metadata;  // sent, never shown
    std::vector<SupportAttachment> preAttachments;
    std::vector<SupportAttachmentAction> attachmentActions;
    QString initialBody;
    QString messageHint;  // shown above the message, trimmed, when not empty
    QString category;

    // Set by the messaging client's form only. willSend runs on the main
    // thread right before the request and may change the metadata it
    // carries; after a success with didSend set, the form closes and
    // didSend runs instead of the success view.
    std::function<void(SupportMetadata& metadata)> willSend;
    std::function<void()> didSend;
};

}  // namespace vellumo
