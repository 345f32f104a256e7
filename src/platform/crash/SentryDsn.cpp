/*
 * Splits a DSN into scheme, key, optional secret, host, path prefix and project number, and joins
 * these again into the envelope URL and the authentication header. Parsing stops with no result at
 * the first part that does not fit.
 */
#include "platform/crash/SentryDsn.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool allDigits(std::string_view text) {
    // Taken as unsigned char because std::isdigit is undefined for negative values other than EOF.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool plainToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

}  // namespace

std::optional<SentryDsn> SentryDsn::parse(std::string_view text) {
    SentryDsn dsn;
    auto marker = text.find("://");
    if (marker == std::string_view::npos) return std::nullopt;
    dsn.scheme = std::string(text.substr(0, marker));
    if (dsn.scheme != "http" && dsn.scheme != "https") return std::nullopt;
    std::string_view rest = text.substr(marker + 3);
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;

    auto at = rest.find('@');
    auto slash = rest.find('/');
    // An '@' after the first slash belongs to the path, which means that there is no key.
    if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) return std::nullopt;
    std::string_view user = rest.substr(0, at);
    if (auto colon = user.find(':'); colon != std::string_view::npos) {
        dsn.secretKey = std::string(user.substr(colon + 1));
        user = user.substr(0, colon);
    }
    // A colon with nothing after it passes and counts as no secret.
    if (!plainToken(user) || (!dsn.secretKey.empty() && !plainToken(dsn.secretKey))) return std::nullopt;
    dsn.publicKey = std::string(user);
    rest.remove_prefix(at + 1);

    slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    // A port stays part of the host, as in "h:9000".
    dsn.host = std::string(rest.substr(0, slash));
    if (dsn.host.find_first_of(" @\\") != std::string::npos) return std::nullopt;
    std::string_view path = rest.substr(slash);  // "/.../<project>"
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b/42/" was trimmed to "/a/b/42", which gives the project "42" and the prefix "/a/b";
    // "/42" gives an empty prefix. A lone "/" leaves an empty project and is refused below.
    auto last = path.rfind('/');
    std::string_view project = path.substr(last + 1);
    if (!allDigits(project)) return std::nullopt;
    dsn.projectId = std::string(project);
    dsn.pathPrefix = std::string(path.substr(0, last));
    return dsn;
}

std::string SentryDsn::envelopeURL() const {
    // The prefix "/a" and the project "42" give the path "/a/api/42/envelope/".
    return scheme + "://" + host + pathPrefix + "/api/" + projectId + "/envelope/";
}

std::string SentryDsn::authHeader(std::string_view clientName) const {
    std::string value = "Sentry sentry_version=7, sentry_client=";
    value += clientName;
    value += ", sentry_key=" + publicKey;
    if (!secretKey.empty()) value += ", sentry_secret=" + secretKey;
    return value;
}

}  // namespace platform
