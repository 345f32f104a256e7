/*
 * Converts the recognised text of a page to and from JSON and joins words into page text. The text
 * is stored beside the words and read back as written, not rebuilt from them. Reading gives
 * defaults to most missing fields, but a value of the wrong type rejects the page as a whole.
 */
#include "kits/vellumokit/export/SmartFoundPage.h"

#include <nlohmann/json.hpp>

namespace vellumokit {

std::string SmartFoundPage::textFromWords(const std::vector<SmartFoundWord>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += words[i].line != words[i - 1].line ? '\n' : ' ';
        text += words[i].text;
    }
    return text;
}

// {"text", "imageWidth", "imageHeight", "dpi", "language",
//  "words": [{"text", "x", "y", "width", "height", "confidence", "line", "orientation"}]}
// "orientation" is left out for upright words, and read as 0 when missing.
nlohmann::json SmartFoundPage::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const SmartFoundWord& word : words) {
        nlohmann::json item = {{"text", word.text},
                               {"x", word.box.x()},
                               {"y", word.box.y()},
                               {"width", word.box.width()},
                               {"height", word.box.height()},
                               {"confidence", word.confidence},
                               {"line", word.line}};
        if (word.orientation != 0) item["orientation"] = word.orientation;
        list.push_back(std::move(item));
    }
    return {{"text", text},
            {"imageWidth", imageSize.width()},
            {"imageHeight", imageSize.height()},
            {"dpi", dpi},
            {"language", language},
            {"words", std::move(list)}};
}

std::optional<SmartFoundPage> SmartFoundPage::fromJson(const nlohmann::json& value) {
    try {
        if (!value.is_object()) return std::nullopt;
        SmartFoundPage page;
        // Unknown keys are ignored, which lets SmartFoundDocument pass its whole page entry, with
        // its index and displayed size, to this function.
        page.text = value.value("text", std::string());
        page.imageSize = QSize(value.value("imageWidth", 0), value.value("imageHeight", 0));
        page.dpi = value.value("dpi", 0.0);
        page.language = value.value("language", std::string());
        // Missing words are accepted and leave the list empty; words that are not an array are
        // refused.
        if (auto it = value.find("words"); it != value.end()) {
            if (!it->is_array()) return std::nullopt;
            for (const auto& item : *it) {
                SmartFoundWord word;
                // Unlike the other word fields, the text is required: at() throws when it is
                // missing, and the page is rejected.
                word.text = item.at("text").get<std::string>();
                word.box = QRectF(item.value("x", 0.0), item.value("y", 0.0), item.value("width", 0.0),
                                  item.value("height", 0.0));
                word.confidence = item.value("confidence", 0.0);
                word.line = item.value("line", 0);
                word.orientation = item.value("orientation", 0);
                // Values such as 45, -90 and 450 are refused rather than rounded or wrapped, and
                // one such word rejects the page.
                if (word.orientation % 90 != 0 || word.orientation < 0 || word.orientation >= 360) return std::nullopt;
                page.words.push_back(std::move(word));
            }
        }
        return page;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace vellumokit
