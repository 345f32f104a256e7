#pragma once

#include <QString>
#include <optional>

#include "platform/core/Error.h"

namespace platform {

// Errors of the device layer: a code the scanner view understands (or the
// library's own number) and the library's text as the description.
namespace scanerror {

inline const QString kScannerDomain = QStringLiteral("SANE");
inline const QString kCameraDomain = QStringLiteral("gphoto2");
inline const QString kDescriptionKey = QStringLiteral("NSLocalizedDescription");

// The codes device views report, as the image-capture framework numbers them.
inline constexpr long long kUserCanceled = -9924;
inline constexpr long long kCommunicationError = -9925;
inline constexpr long long kScanInProgress = -9930;
inline constexpr long long kScannerInUse = -9931;
inline constexpr long long kInconsistentBitdepth = -9933;
inline constexpr long long kFeederEmpty = -9936;
inline constexpr long long kFeederJammed = -9937;
inline constexpr long long kDeviceLocked = -9943;
inline constexpr long long kDevicePreparing = -9954;
// A device session that could not be opened because someone else holds it.
inline constexpr long long kSessionOpenBusy = -21345;

inline Error make(const QString& domain, long long code, const QString& text) {
    return Error(domain, code, {{kDescriptionKey, text}});
}

// The library's text when one came, else the error's own description.
inline QString describe(const Error& error) {
    const auto text = error.userInfo().value(kDescriptionKey);
    return text.isValid() ? text.toString() : error.description();
}

}  // namespace scanerror
}  // namespace platform
