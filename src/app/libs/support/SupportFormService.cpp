/*
 * Turns a support request into one JSON document and posts it with a single blocking HTTP call.
 * send checks the address first, then has requestBody build the text, which calls dataUri for each
 * attachment, and finally maps the outcome to an empty optional or to a SupportFormError. The only
 * shared state is a pair of process-wide test settings, one atomic and one behind a mutex, which
 * send reads afresh for each request.
 */
#include "app/libs/support/SupportFormService.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <exception>
#include <mutex>

#include "platform/core/HttpClient.h"

namespace vellumo {
namespace {

std::atomic<bool> plainHttpAllowed{false};
// Guards idleOverride, which send may read on one thread while another sets it.
std::mutex idleMutex;
std::optional<std::chrono::seconds> idleOverride;

std::string text(const QString& value) { return value.toStdString(); }  // always valid UTF-8

// The reply is not read: a small cap keeps a hostile one out of memory.
constexpr std::size_t kMaxReplyBytes = 1024u * 1024u;

}  // namespace

std::string SupportFormService::dataUri(const SupportAttachment& attachment) {
    // The bytes "abc" with the type text/plain give "data:text/plain;base64,YWJj". Base64 makes
    // the data about a third longer.
    return "data:" + text(attachment.mimeType) + ";base64," + attachment.data.toBase64().toStdString();
}

std::string SupportFormService::requestBody(const QString& email, const QString& name, const QString& body,
                                            const QString& project, const QString& category,
                                            const SupportMetadata& metadata,
                                            const std::vector<SupportAttachment>& attachments) {
    // ordered_json writes keys in the order they are assigned here; the plain json type would sort
    // them by name.
    nlohmann::ordered_json document;
    document["email"] = text(email);
    document["name"] = text(name);
    document["body"] = text(body);
    document["project"] = text(project);
    document["category"] = text(category);
    // Assigned before the loop so that empty metadata is still written as {}, just as no
    // attachments give [].
    document["metadata"] = nlohmann::ordered_json::object();
    for (const auto& [key, value] : metadata) document["metadata"][key] = value;
    document["attachments"] = nlohmann::ordered_json::array();
    for (const SupportAttachment& attachment : attachments) {
        nlohmann::ordered_json payload;
        payload["filename"] = text(attachment.filename);
        payload["dataUri"] = dataUri(attachment);
        document["attachments"].push_back(std::move(payload));
    }
    // Metadata read from the system may hold bytes that are not UTF-8.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<SupportFormError> SupportFormService::send(const QUrl& to, const QString& email, const QString& name,
                                                         const QString& body, const QString& project,
                                                         const QString& category, const SupportMetadata& metadata,
                                                         const std::vector<SupportAttachment>& attachments,
                                                         std::stop_token stop) {
    const bool secure = to.scheme() == QLatin1String("https");
    const bool local = to.scheme() == QLatin1String("http") && plainHttpAllowed.load();
    // Checked before any encoding, so a refused address costs no work and opens no connection.
    if (!to.isValid() || to.host().isEmpty() || !(secure || local)) return SupportFormError::unavailable();

    platform::HttpRequest request;
    request.method = "POST";
    request.url = to.toString(QUrl::FullyEncoded).toStdString();
    request.headers = {{"Content-Type", "application/json"}};
    try {
        request.body = requestBody(email, name, body, project, category, metadata, attachments);
    } catch (const std::exception& error) {
        return SupportFormError::encoding(error.what());
    }
    request.followRedirects = false;
    request.timeout = kTotalTimeout;
    {
        // The lock covers just the read, so a setter never waits for a transfer to end.
        std::lock_guard lock(idleMutex);
        request.idleTimeout = idleOverride.value_or(kIdleTimeout);
    }
    request.maxResponseBytes = kMaxReplyBytes;

    const platform::HttpResult result = platform::HttpClient::shared().perform(request, stop);
    if (!result.ok()) return SupportFormError::transport(result.error);
    const long status = result.response->status;
    // A status of zero or less is no HTTP status at all. Of the rest, 204 counts as taken, while
    // 302 and 500 both become server errors.
    if (status <= 0) return SupportFormError::invalidResponse();
    if (status >= 200 && status <= 299) return std::nullopt;
    return SupportFormError::serverError(status);
}

void SupportFormService::setAllowPlainHttpForTesting(bool allow) { plainHttpAllowed = allow; }

void SupportFormService::setIdleTimeoutForTesting(std::optional<std::chrono::seconds> timeout) {
    std::lock_guard lock(idleMutex);
    idleOverride = timeout;
}

}  // namespace vellumo
