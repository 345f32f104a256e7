#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// Puts a finished result where the user finds it: beside its input, or in the
// input's place when the result carries the input's own name and the input is
// a PDF. The result is copied into a temporary file in the destination folder
// (".vellumo-part-…", locked while it is written), synced, checked, and then
// renamed in one step, so the destination only ever holds the old file or
// the complete new one. Beside the input, an existing file is never
// overwritten: the result takes a free name ("Scan.min (2).pdf").
class ResultPlacement {
public:
    // Whether a written file is a complete, valid result; `why` says what is wrong.
    using Validator = std::function<bool(const std::filesystem::path& file, std::string* why)>;

    struct Outcome {
        bool placed = false;
        bool replacedInput = false;
        std::filesystem::path destination;
        std::string error;
    };

    static Outcome place(const std::filesystem::path& input, const std::filesystem::path& result,
                         const Validator& validator = {});

    // Removes temporary files of earlier runs that were killed before their
    // rename (a live run's file is locked and kept). Returns how many.
    static int removeStaleTemporaryFiles(const std::filesystem::path& folder);
    // `name` in the folder, or the first free "<stem> (n)<extension>".
    static std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& name);
    // The file starts like a PDF (in its first kilobyte, as readers accept it).
    static bool looksLikePDF(const std::filesystem::path& file);

    static constexpr const char* kTemporaryPrefix = ".vellumo-part-";
};

}  // namespace platform
