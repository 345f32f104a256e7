/*
 * Names the entries of the shared settings. The text of a constant is what a stored value is found
 * by, so changing a string cuts off the values saved under the old one, even though the code still
 * compiles.
 */
#pragma once

// Keys of the shared settings suite ("T4RV9KQ2LX.vellumo"). Their text values
// are the identifiers themselves, so stored files read naturally.
namespace vellumokit {

inline constexpr const char* AppUserDefaultsVersion = "AppUserDefaultsVersion";
inline constexpr const char* SidebarVisible = "SidebarVisible";
inline constexpr const char* VisionBest = "VisionBest";
inline constexpr const char* VisionLangCorrection = "VisionLangCorrection";
inline constexpr const char* VisionLanguage = "VisionLanguage";
inline constexpr const char* OCRLanguages = "OCRLanguages";
inline constexpr const char* OCREngine = "OCREngine";
inline constexpr const char* ScreenshotOrderOut = "ScreenshotOrderOut";
// Holds the id of a squeeze mode; SqueezeOperation turns to the default mode when it is absent or
// matches no known mode.
inline constexpr const char* SqueezeMode = "SqueezeMode";
inline constexpr const char* SqueezeModeDefinitions = "SqueezeModeDefinitions";
inline constexpr const char* LimitPageSize = "LimitPageSize";
inline constexpr const char* InsertNewPagesOnTop = "InsertNewPagesOnTop";
inline constexpr const char* SaveAsPDFA = "SaveAsPDFA";
inline constexpr const char* SaveAsPDFLinearized = "SaveAsPDFLinearized";
inline constexpr const char* AuthClientId = "AuthClientId";
inline constexpr const char* ActionReplace = "ActionReplace";

}  // namespace vellumokit
