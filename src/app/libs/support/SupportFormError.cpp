/*
 * Turns an error's kind into two texts, a localised one for the form and a fixed one for the log.
 * Transport and encoding errors bring their own text, which both methods return untranslated; the
 * status code appears only for serverError.
 */
#include "app/libs/support/SupportFormError.h"

#include "platform/core/LocalizedString.h"

namespace vellumo {

QString SupportFormError::localizedDescription() const {
    // Without a default case the compiler can warn about a new Kind that is not handled here; the
    // return below covers values outside the enum.
    switch (kind_) {
        case Kind::serverError:
            return platform::lcc(QStringLiteral("support.form.error.server"), statusCode_);
        case Kind::invalidResponse:
            return platform::lc(QStringLiteral("support.form.error.invalidResponse"));
        case Kind::unavailable:
            return platform::lc(QStringLiteral("support.form.error.unavailable"));
        case Kind::transport:
        case Kind::encoding:
            return QString::fromStdString(text_);
    }
    return {};
}

std::string SupportFormError::plainDescription() const {
    switch (kind_) {
        case Kind::serverError:
            return "serverError(statusCode: " + std::to_string(statusCode_) + ")";
        case Kind::invalidResponse:
            return "invalidResponse";
        case Kind::unavailable:
            return "unavailable";
        case Kind::transport:
        case Kind::encoding:
            return text_;
    }
    return {};
}

}  // namespace vellumo
