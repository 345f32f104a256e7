#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace keshkit {

// Whether `text` contains `part`. An empty part is contained nowhere, as
// with the platform's text class.
bool contains(const QString& text, const QString& part);
bool contains(std::string_view text, std::string_view part);
bool contains(const char* text, const char* part);

// The characters from position `from` up to, not including, `to`. Positions
// count characters (code points), so a character is never cut in two; they
// are clamped to the text, and `to` before `from` gives an empty text. The
// std::string form takes and gives UTF-8.
QString sliceFrom(const QString& text, std::int64_t from, std::int64_t to);
std::string sliceFrom(std::string_view text, std::int64_t from, std::int64_t to);

// A URL's query ("a=1&b=x%20y", with or without the leading "?") as item
// names to percent-decoded values. An item without "=" has an empty value;
// of repeated names the last one counts; items without a name are dropped.
QMap<QString, QString> parseQuery(const QString& query);

// A number in its shortest decimal form that reads back the same, with at
// least one fraction digit: "10.0", "480.5", "0.1", "-3.0"; "nan" and "inf"
// as they are.
std::string decimalText(double value);
// Two numbers so, in parentheses: "(12.0, 480.5)", as sizes and points are logged.
std::string decimalPairText(double first, double second);

}  // namespace keshkit
