#pragma once

#include <QDateTime>
#include <QString>

namespace keshkit {

// The date as ISO 8601 text in UTC to the second, "2026-12-21T20:44:09Z";
// an invalid date gives an empty text.
QString ISO8601String(const QDateTime& date);

}  // namespace keshkit
