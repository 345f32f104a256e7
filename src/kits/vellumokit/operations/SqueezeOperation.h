#pragma once

#include <filesystem>
#include <optional>

#include "kits/vellumokit/operations/FileOperation.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

namespace platform {
class UserDefaults;
}

namespace vellumokit {

// Squeezes one file (a PDF, or an image that becomes a one-page PDF first) in
// the mode that `SqueezeMode` of the shared suite names; the default mode when
// that is unset or unknown. Afterwards resultData() holds the whole result:
// the squeezed PDF, or the input PDF's own bytes when squeezing does not make
// it smaller; nothing when the file cannot be handled (a log line says why).
class SqueezeOperation : public FileOperation {
public:
    explicit SqueezeOperation(std::filesystem::path url);
    // With a mode of the caller's instead of the setting.
    SqueezeOperation(std::filesystem::path url, ZedodAZASqueezeMode mode);

    void main() override;

    // The mode that `SqueezeMode` of the suite names, else the default mode
    // of the list, else the built-in default.
    static ZedodAZASqueezeMode chosenMode(const platform::UserDefaults& suite);

private:
    std::optional<ZedodAZASqueezeMode> mode_;
};

}  // namespace vellumokit
