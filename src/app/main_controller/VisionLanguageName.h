#pragma once

#include <QString>
#include <optional>
#include <string>

namespace vellumo {

// The display name of a system-engine language code ("de-DE" -> "German");
// none stands for "en-US". A "vision_<code>" entry of the string table wins;
// otherwise the name of the code's language part; "English" when that is
// not a language either.
QString visionLanguageName(const std::optional<std::string>& code);

}  // namespace vellumo
