/*
 * Turns dates into UTC text; converting before formatting makes the literal Z true.
 */
#include "kits/keshkit/DateHelpers.h"

#include <QTimeZone>

namespace keshkit {

QString ISO8601String(const QDateTime& date) {
    if (!date.isValid()) return {};
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

}  // namespace keshkit
