/*
 * Finds the folders that hold Tesseract's models, tells which models are in them, and converts
 * between "+"-joined settings and lists of names. Every call looks at the disk or environment
 * anew, and file system errors count as "not there" instead of being thrown.
 */
#include "kits/vellumokit/ocr/TessdataFolders.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "kits/vellumokit/ContextInfo.h"
#include "platform/core/Paths.h"

namespace vellumokit {

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

std::optional<fs::path> TessdataFolders::distribution() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
        fs::path path(prefix);
        // A relative path or one that is no folder is passed over, and the fixed places are tried
        // instead.
        if (path.is_absolute() && isFolder(path)) return path;
    }
    // The first folder that exists wins, even if it holds no models; the later ones are then not
    // looked at.
    for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                  "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
        if (isFolder(candidate)) return fs::path(candidate);
    }
    return std::nullopt;
}

// Gives the path whether or not the folder exists; hasModel and models treat a missing one as
// empty.
fs::path TessdataFolders::container() {
    fs::path company = companyGroupContainer();
    if (company.empty()) company = platform::Paths::dataHome() / "vellumo" / "groups" / "T4RV9KQ2LX.marrowin";
    return company / "tessdata";
}

bool TessdataFolders::isModelName(std::string_view code) {
    if (code.empty() || code.size() > 64) return false;
    // Without "/" and "." a name such as "../eng" cannot lead out of the folder. Explicit ranges
    // keep the test independent of the locale.
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool TessdataFolders::hasModel(const fs::path& folder, std::string_view code) {
    if (!isModelName(code)) return false;
    std::error_code error;
    return fs::is_regular_file(folder / (std::string(code) + ".traineddata"), error);
}

std::vector<std::string> TessdataFolders::models(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // A missing or unreadable folder sets error and ends the loop at once; an error midway keeps
    // the names found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".traineddata") continue;
        std::string code = path.stem().string();
        // hasModel also drops folders with this ending and stems that are no model names, such as
        // "my-model".
        if (code == "osd" || !hasModel(folder, code)) continue;
        found.push_back(std::move(code));
    }
    // Directory order is unspecified; SmartOCR relies on the sorting when it takes the first
    // model.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> TessdataFolders::splitLanguages(std::string_view languages) {
    std::vector<std::string> codes;
    std::size_t start = 0;
    while (start <= languages.size()) {
        std::size_t end = languages.find('+', start);
        if (end == std::string_view::npos) end = languages.size();
        std::string_view part = languages.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) codes.emplace_back(part);
        // Steps past the "+". For "eng+ deu" the parts start at 0 and 4, the second is trimmed to
        // "deu", and start becomes 9, beyond the size of 8, which ends the loop.
        start = end + 1;
    }
    return codes;
}

std::string TessdataFolders::joinLanguages(const std::vector<std::string>& codes) {
    std::string joined;
    for (const auto& code : codes) {
        if (!joined.empty()) joined += '+';
        joined += code;
    }
    return joined;
}

}  // namespace vellumokit
