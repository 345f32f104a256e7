#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/main_window/LaunchRequest.h"

namespace vellumo {

// The one message a later launch sends to the running instance, and the
// answer: a line of compact JSON each, ended by "\n".
//   {"v":1,"service":false,"addresses":["file:///home/a/x.pdf", ...]}
//   {"ok":true}   or   {"ok":false,"error":"..."}
// Everything is capped, and what the instance reads is checked before use:
// only absolute addresses (a scheme first) of bounded length.
struct InstanceMessage {
    static constexpr int kVersion = 1;
    static constexpr qsizetype kMaxBytes = 256 * 1024;
    static constexpr qsizetype kMaxAddresses = 1000;
    static constexpr qsizetype kMaxAddressLength = 16 * 1024;
    // How long either side waits for the other's line.
    static constexpr int kTimeoutMilliseconds = 8000;

    // None (and why) when the request exceeds the caps.
    static std::optional<QByteArray> encode(const LaunchRequest& request, QString* error = nullptr);
    // The line without its "\n"; none (and why) for anything malformed.
    static std::optional<LaunchRequest> decode(const QByteArray& line, QString* error = nullptr);

    static QByteArray answer(bool ok, const QString& error = {});
    // Whether the answer line says ok; `error` gets the instance's reason.
    static bool answerIsOk(const QByteArray& line, QString* error = nullptr);
};

}  // namespace vellumo
