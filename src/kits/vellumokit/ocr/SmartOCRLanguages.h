#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kits/vellumokit/ocr/SmartOCRLanguage.h"

namespace vellumokit {

// The languages VellumoKit's own engine can use: the models in its container
// folder and in the system's folder, sorted by title.
class SmartOCRLanguages {
public:
    static SmartOCRLanguages& shared();

    // Read from the folders at each call, so models copied in later show up.
    std::vector<SmartOCRLanguage> languages() const;

    // "deu" -> "German"; the code itself when no name is known.
    static std::string titleForCode(std::string_view code);

private:
    SmartOCRLanguages() = default;
};

}  // namespace vellumokit
