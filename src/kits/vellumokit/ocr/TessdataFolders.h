#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumokit {

// Where Tesseract's language models live. Model names come from settings, so
// a name is only ever turned into a path after it passed isModelName and the
// folder was found to hold exactly that file.
class TessdataFolders {
public:
    // The folder Tesseract finds by default: $TESSDATA_PREFIX, else the
    // distribution's folder. None when there is none.
    static std::optional<std::filesystem::path> distribution();
    // VellumoKit's own folder in the company group's container:
    // $XDG_DATA_HOME/vellumo/groups/T4RV9KQ2LX.marrowin/tessdata.
    static std::filesystem::path container();

    // Letters, digits and "_", at most 64: "eng", "chi_sim".
    static bool isModelName(std::string_view code);
    static bool hasModel(const std::filesystem::path& folder, std::string_view code);
    // Installed recognition models, sorted; "osd" (orientation only) is left out.
    static std::vector<std::string> models(const std::filesystem::path& folder);

    // "eng+deu" -> {"eng", "deu"}; empty parts are skipped.
    static std::vector<std::string> splitLanguages(std::string_view languages);
    static std::string joinLanguages(const std::vector<std::string>& codes);
};

}  // namespace vellumokit
