#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // http or https only
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds timeout{60000};  // the whole transfer
    // Ends a transfer that moves no byte for this long (libcurl's low-speed
    // limit, in whole seconds); zero: no idle limit.
    std::chrono::seconds idleTimeout{0};
    bool followRedirects = false;
    // A reply larger than this is a failure, so a broken or hostile server
    // cannot fill the memory.
    std::size_t maxResponseBytes = 64u * 1024u * 1024u;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // of the last reply when redirects were followed
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// Either a reply (whatever its status) or a transport failure.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::string error;  // empty when a reply came
    bool cancelled = false;

    bool ok() const { return response.has_value(); }
};

// One blocking request per call on a handle of its own, so any thread may call
// it at the same time. Certificates are always verified; only http and https
// are spoken, also after redirects. Nothing of the request is logged here:
// addresses and headers may carry keys.
class HttpClient {
public:
    explicit HttpClient(std::string userAgent = defaultUserAgent());

    static HttpClient& shared();
    static std::string defaultUserAgent();  // "<Name>/<short version> (<build>; linux)"

    // A stop request ends the transfer early with `cancelled` set.
    HttpResult perform(const HttpRequest& request, std::stop_token stop = {}) const;

    // The address without user information, query or fragment, for log lines.
    static std::string redactedURL(std::string_view url);

private:
    std::string userAgent_;
};

}  // namespace platform
