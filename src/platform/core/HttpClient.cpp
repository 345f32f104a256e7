/*
 * Performs one blocking HTTP transfer per call with libcurl. perform() creates an easy handle,
 * sets its options from the request and gives curl a Transfer that lives on its own stack. While
 * curl_easy_perform() runs, the callbacks fill that Transfer with headers and body and tell curl
 * when to stop. Afterwards the curl code and the Transfer decide whether the result carries a
 * reply or an error text. Calls on one client share just the user agent, which perform() only
 * reads, and the one-time curl set-up.
 */
#include "platform/core/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/core/BundleInfo.h"

namespace platform {
namespace {

// call_once makes concurrent first callers wait until the global set-up has finished, so perform()
// creates no handle before that.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must match first, because this form of std::equal reads b for as many characters
    // as a has. The unsigned char parameters keep bytes above 127 valid arguments for tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Returns a view into the argument, so a caller that keeps the text must copy it, as onHeader()
// does. The end is also stripped of the CR and LF that curl leaves on a header line.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The state of one transfer, reached by the callbacks through their user pointer. It has to
// outlive curl_easy_perform().
struct Transfer {
    HttpResponse response;
    std::size_t limit = 0;
    bool tooLarge = false;
    std::stop_token stop;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body never exceeds the limit: with a limit of 10 and 8 bytes
    // held, 2 more are taken, while 3 more end the transfer. The bytes arrive already
    // decompressed, so the limit holds for the decoded size.
    if (transfer->response.body.size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0;  // makes curl end the transfer with a write error
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

// curl calls this once for each complete header line. It must return the full byte count, or curl
// fails the transfer, so lines that are not stored, such as the blank one that ends the headers,
// are acknowledged too.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new reply begins (a redirect or an interim reply): keep only the last one's headers.
        transfer->response.headers.clear();
        return bytes;
    }
    // Only the first colon separates name and value, so "Host: a:80" gives the name "Host" and the
    // value "a:80".
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                                std::string(trimmed(line.substr(colon + 1))));
    }
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // A non-zero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which perform() reports as
    // cancelled. curl also calls this while no data moves, so a silent peer does not block a stop
    // request.
    return transfer->stop.stop_requested() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient(std::string userAgent) : userAgent_(std::move(userAgent)) {}

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient();  // used by late threads too
    return *client;
}

std::string HttpClient::defaultUserAgent() {
    const BundleInfo& info = mainBundleInfo();
    return (info.name.empty() ? std::string("Vellumo") : info.name) + "/" + info.shortVersion + " (" + info.build +
           "; linux)";
}

std::string HttpClient::redactedURL(std::string_view url) {
    std::string_view rest = url;
    std::string scheme;
    if (auto marker = rest.find("://"); marker != std::string_view::npos) {
        scheme = std::string(rest.substr(0, marker + 3));
        rest.remove_prefix(marker + 3);
    }
    // The query and fragment go first, so that a slash or @ inside them cannot mislead the
    // searches below. For "u:p@h/a?k" this leaves "u:p@h/a", the slash splits off "/a", and the
    // result is "h/a".
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // The last @ counts, so a password that itself contains an @ is removed whole.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    return scheme + std::string(authority) + std::string(path);
}

HttpResult HttpClient::perform(const HttpRequest& request, std::stop_token stop) const {
    initialiseCurlOnce();
    HttpResult result;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        result.error = "cannot create a transfer";
        return result;
    }
    CURL* curl = handle.get();
    Transfer transfer;
    transfer.limit = request.maxResponseBytes;
    transfer.stop = stop;
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        curl_slist* next = curl_slist_append(list, line.c_str());
        // A failed append leaves the existing list untouched, and no smart pointer owns it yet, so
        // it is freed by hand. On success curl has copied the text, and line may go out of scope.
        if (!next) {
            curl_slist_free_all(list);
            result.error = "out of memory";
            return result;
        }
        list = next;  // the head stays the same after the first item
    }
    std::unique_ptr<curl_slist, ListDeleter> headerList(list);

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM, safe on any thread
    // curl takes zero as no time limit at all.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.idleTimeout.count() > 0) {
        // Below one byte a second for that long counts as a stalled peer.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleTimeout.count()));
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever curl can decode
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Without this curl would wait for the body whose length a HEAD reply may announce but
        // which never follows.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.method != "GET" && request.method != "HEAD") {
        // The explicit size lets the body contain zero bytes and makes an empty body a length of
        // 0. curl does not copy the data given by CURLOPT_POSTFIELDS, so request.body must stay
        // unchanged until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        // Asked first, because curl itself reports an oversized reply just as a write error. On
        // each failure path the partly received response is dropped with the Transfer.
        if (transfer.tooLarge) {
            result.error = "the reply is larger than " + std::to_string(request.maxResponseBytes) + " bytes";
        } else if (code == CURLE_ABORTED_BY_CALLBACK) {
            result.cancelled = true;
            result.error = "cancelled";
        } else {
            // curl does not fill the buffer for every failure, hence the general text for the code
            // as a fallback.
            result.error = errorText[0] != 0 ? std::string(errorText) : std::string(curl_easy_strerror(code));
        }
        return result;
    }
    // A reply such as 404 or 500 also gets here, since curl counts it as a completed transfer;
    // callers have to check the status themselves.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    result.response = std::move(transfer.response);
    return result;
}

}  // namespace platform
