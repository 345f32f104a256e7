#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumokit {

// What the file operations start from: the PDF of a file, or a one-page PDF
// made from an image file. None, with one log line saying why, for a file
// that is neither PDF nor image, a damaged PDF or one that needs a password;
// `why` then gets the reason, in words for the user.
struct OperationInput {
    // The file's absolute path (the path as given when that cannot be made),
    // so no name can read as an option of a program it is handed to.
    static std::filesystem::path absolute(const std::filesystem::path& file);
    static std::optional<std::string> pdfData(const std::filesystem::path& file, std::string_view operationName,
                                              std::string* why = nullptr);
    // The PDF of an image: the page the workspace makes for it, the image's
    // size at its resolution (72 dpi when it has none).
    static std::optional<std::string> pdfFromImageFile(const std::filesystem::path& file, std::string* error);
};

}  // namespace vellumokit
