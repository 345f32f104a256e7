#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/libs/support/SupportAttachment.h"
#include "app/libs/support/SupportFormError.h"
#include "app/libs/support/SupportMetadata.h"

namespace vellumo {

// Posts a support request to the inbox as one JSON document: {"email",
// "name", "body", "project", "category", "metadata": {...}, "attachments":
// [{"filename", "dataUri": "data:<type>;base64,<data>"}]}, every key always
// present. HTTPS only, certificates verified, redirects not followed (a 3xx
// is a server error), a minute without a byte ends it, ten minutes in all.
// Blocking; any thread.
class SupportFormService {
public:
    static constexpr std::chrono::seconds kIdleTimeout{60};
    static constexpr std::chrono::seconds kTotalTimeout{600};

    // None when the inbox took the request (a status from 200 to 299).
    static std::optional<SupportFormError> send(const QUrl& to, const QString& email, const QString& name,
                                                const QString& body, const QString& project, const QString& category,
                                                const SupportMetadata& metadata,
                                                const std::vector<SupportAttachment>& attachments,
                                                std::stop_token stop = {});

    // The request's JSON text; throws what the encoder throws.
    static std::string requestBody(const QString& email, const QString& name, const QString& body,
                                   const QString& project, const QString& category, const SupportMetadata& metadata,
                                   const std::vector<SupportAttachment>& attachments);
    static std::string dataUri(const SupportAttachment& attachment);

    // Tests only: lets plain http reach a local server, and shortens the
    // idle limit. Both are off in the programs.
    static void setAllowPlainHttpForTesting(bool allow);
    static void setIdleTimeoutForTesting(std::optional<std::chrono::seconds> timeout);
};

}  // namespace vellumo
