/*
 * Turns a byte count into a short decimal size text, choosing the unit by the rounded value so
 * that 999,999 bytes read "1 MB" and not "1,000 KB".
 */
#include "platform/core/ByteCountFormatter.h"

#include <QLocale>
#include <cmath>

namespace platform {

QString ByteCountFormatter::stringFromByteCount(std::int64_t count, CountStyle) {
    if (count == 0) return QStringLiteral("Zero KB");
    const QLocale locale;
    // Negating the smallest 64-bit value would overflow, so one is added before the negation and
    // again afterwards as unsigned.
    const std::uint64_t magnitude =
        count < 0 ? static_cast<std::uint64_t>(-(count + 1)) + 1 : static_cast<std::uint64_t>(count);
    const QString sign = count < 0 ? QStringLiteral("-") : QString();
    if (magnitude < 1000) {
        return sign + locale.toString(static_cast<qulonglong>(magnitude)) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(magnitude) / 1000.0;
    int unit = 0;
    // Move up once the rounded value would show 1000 of a unit.
    auto decimals = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    while (unit < 5) {
        const double factor = std::pow(10.0, decimals(unit));
        // For 999,999 the value 999.999 rounds to 1000 at no decimals, so it moves on to 0.999999
        // MB, which rounds to 1.0 and stays.
        if (std::round(value * factor) / factor < 1000.0) break;
        value /= 1000.0;
        ++unit;
    }
    QString number = locale.toString(value, 'f', decimals(unit));
    // Only decimals may lose zeros; otherwise "100" KB would shrink to "1".
    if (decimals(unit) > 0) {
        const QString point = locale.decimalPoint();
        while (number.endsWith(locale.zeroDigit())) number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return sign + number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

}  // namespace platform
