#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A Sentry DSN: "<scheme>://<public key>[:<secret>]@<host>[:<port>][/<path>]/<project>".
// The key is a secret of sorts: nothing here ever writes it to a log line.
struct SentryDsn {
    std::string scheme;  // "http" or "https"
    std::string publicKey;
    std::string secretKey;
    std::string host;  // with ":<port>" when one was given
    std::string pathPrefix;  // "" or "/some/path"
    std::string projectId;

    static std::optional<SentryDsn> parse(std::string_view text);

    // "<scheme>://<host><path>/api/<project>/envelope/"
    std::string envelopeURL() const;
    // The value of the X-Sentry-Auth header.
    std::string authHeader(std::string_view clientName) const;
};

}  // namespace platform
