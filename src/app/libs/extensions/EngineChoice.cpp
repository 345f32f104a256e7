/*
 * Chooses a recognition engine from a stored number, or from the processor when no usable number
 * is stored. A true result also needs the system version test to pass on either path.
 */
#include "app/libs/extensions/EngineChoice.h"

#include <cmath>
#include <optional>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/SystemFacts.h"

namespace vellumo {
namespace {

// Bool true counts as 1 and 2.0 as 2, while 1.5, NaN or text gives none.
std::optional<std::int64_t> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The bound keeps the cast inside the 64-bit range, beyond which converting a double is
        // undefined.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e18) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

bool isAppleSilicon() {
    static const bool arm = platform::SystemFacts::isAppleSilicon();
    return arm;
}

bool useVisionOCR() { return useVisionOCR(UserDefaultsVellumo::shared(), isAppleSilicon()); }

bool useVisionOCR(const platform::UserDefaults& shared, bool appleSilicon) {
    // A stored 0 or 7 also settles the choice, as false, even on an arm64 processor.
    if (auto engine = integerValue(shared.objectForKey(vellumokit::OCREngine))) {
        return *engine == 1 && platform::SystemFacts::isMacOS10_15OrLater();
    }
    return appleSilicon && platform::SystemFacts::isMacOS10_15OrLater();
}

}  // namespace vellumo
