#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumokit {

// A named way of re-encoding page images: resample to `dpi` (never enlarge)
// and encode as JPEG at `quality`. "Original" is no mode: it keeps images as
// they are and is never an entry of the list.
struct ZedodAZASqueezeMode {
    std::string id;
    std::string title;
    int dpi = 0;
    int quality = 0;

    bool operator==(const ZedodAZASqueezeMode&) const = default;

    static constexpr int kMinDpi = 1;
    static constexpr int kMaxDpi = 2400;
    static constexpr int kMinQuality = 1;
    static constexpr int kMaxQuality = 100;
    bool isValid() const;
};

// The built-in modes, strongest first.
std::vector<ZedodAZASqueezeMode> generateDefaultSqueezeModes();
// The identifier of the mode used when none is chosen or the chosen one is gone.
inline constexpr const char* kDefaultSqueezeModeID = "ebook";

// The process-wide list. It is edited on the main thread but read by task
// threads, so it is only handed out as a copy.
std::vector<ZedodAZASqueezeMode> squeezeModes();
void setSqueezeModes(std::vector<ZedodAZASqueezeMode> modes);
// None for an identifier that is not in the list.
std::optional<ZedodAZASqueezeMode> getSqueezeMode(std::string_view id);

// JSON coding: a list of {"id", "title", "dpi", "quality"}.
std::string encodeSqueezeModes(const std::vector<ZedodAZASqueezeMode>& modes);

struct SqueezeModeDecoding {
    std::vector<ZedodAZASqueezeMode> modes;  // the entries that passed the checks
    std::vector<std::string> dropped;        // one description per entry left out
};
// None, with `error` set, when the text is not a JSON list of modes at all.
// Entries out of range or of the wrong shape are dropped one by one.
std::optional<SqueezeModeDecoding> decodeSqueezeModes(std::string_view json, std::string* error = nullptr);

}  // namespace vellumokit
