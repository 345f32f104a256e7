#pragma once

#include <string>

namespace vellumokit {

// One language of VellumoKit's own engine: the model name ("deu") and its
// display name ("German").
struct SmartOCRLanguage {
    std::string code;
    std::string title;

    bool operator==(const SmartOCRLanguage&) const = default;
};

}  // namespace vellumokit
