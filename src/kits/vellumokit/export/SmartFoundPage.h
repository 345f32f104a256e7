#pragma once

#include <QRectF>
#include <QSize>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vellumokit {

// One recognised word. The box is in pixels of the recognised image, origin
// at its top-left corner; confidence runs from 0 to 100.
struct SmartFoundWord {
    std::string text;
    QRectF box;
    double confidence = 0;
    int line = 0;  // index of the text line the word belongs to, in reading order
    // How far the text is turned clockwise in the image: 0, 90, 180 or 270.
    int orientation = 0;

    bool operator==(const SmartFoundWord&) const = default;
};

// The recognised text of one page: its words with their boxes and the page text
// (words joined by blanks, lines by newlines).
struct SmartFoundPage {
    std::vector<SmartFoundWord> words;
    std::string text;
    QSize imageSize;  // pixels of the image the boxes refer to
    double dpi = 0;   // resolution of that image, 0 when unknown
    std::string language;  // the engine's language codes, "eng+deu"

    bool operator==(const SmartFoundPage&) const = default;

    // Builds `text` from the words.
    static std::string textFromWords(const std::vector<SmartFoundWord>& words);

    nlohmann::json toJson() const;
    // None when the value is not a recognised page of this layout.
    static std::optional<SmartFoundPage> fromJson(const nlohmann::json& value);
};

}  // namespace vellumokit
