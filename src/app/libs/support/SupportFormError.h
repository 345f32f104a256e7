#pragma once

#include <QString>

#include <string>

namespace vellumo {

// Why a support request failed. Its plain description goes into the log
// and names no address, no person and no content.
class SupportFormError {
public:
    enum class Kind {
        serverError,      // the inbox answered outside 200 to 299
        invalidResponse,  // the reply had no HTTP status
        unavailable,      // the build has no (usable) support inbox
        transport,        // no connection, time-out, refused certificate ...
        encoding,         // the request could not be written
    };

    static SupportFormError serverError(long statusCode) { return SupportFormError(Kind::serverError, statusCode, {}); }
    static SupportFormError invalidResponse() { return SupportFormError(Kind::invalidResponse, 0, {}); }
    static SupportFormError unavailable() { return SupportFormError(Kind::unavailable, 0, {}); }
    static SupportFormError transport(std::string text) { return SupportFormError(Kind::transport, 0, std::move(text)); }
    static SupportFormError encoding(std::string text) { return SupportFormError(Kind::encoding, 0, std::move(text)); }

    Kind kind() const { return kind_; }
    long statusCode() const { return statusCode_; }
    // The text the form shows.
    QString localizedDescription() const;
    // "serverError(statusCode: 404)", "invalidResponse", "unavailable", or the
    // transport's or encoder's own text.
    std::string plainDescription() const;

private:
    SupportFormError(Kind kind, long statusCode, std::string text)
        : kind_(kind), statusCode_(statusCode), text_(std::move(text)) {}

    Kind kind_;
    long statusCode_;
    std::string text_;
};

}  // namespace vellumo
