#include "kits/vellumokit/export/SmartFoundDocument.h"

#include <nlohmann/json.hpp>

#include "kits/keshkit/KeshLog.h"

namespace vellumokit {

namespace {

constexpr int kLayoutVersion = 1;
struct TextField {
    const char* key;
    std::string SmartFoundDocument::*member;
};
constexpr TextField kTextFields[] = {
    {"title", &SmartFoundDocument::title},
    {"author", &SmartFoundDocument::author},
    {"subject", &SmartFoundDocument::subject},
    {"keywords", &SmartFoundDocument::keywords},
    {"creator", &SmartFoundDocument::creator},
    {"producer", &SmartFoundDocument::producer},
    {"creationDate", &SmartFoundDocument::creationDate},
    {"modificationDate", &SmartFoundDocument::modificationDate},
};

}  // namespace

// The export layout, version 1:
// {
//   "version": 1,
//   "title", "author", "subject", "keywords", "creator", "producer": texts ("" when unset),
//   "creationDate", "modificationDate": ISO 8601 texts ("" when unset),
//   "pageCount": number of pages,
//   "pages": [{
//     "index": 0-based page number,
//     "width", "height": the page's size in points as displayed,
//     "text": the recognised text, or the page's own text when it is not recognised,
//     "recognized": whether the page has been recognised,
//     and for a recognised page, as the page meta stores it:
//     "language": the engine's language codes ("eng+deu"),
//     "dpi", "imageWidth", "imageHeight": the recognised image,
//     "words": [{"text", "x", "y", "width", "height" (pixels of that image, origin top left),
//                "confidence" (0 to 100), "line" (text line in reading order)}]
//     ("words" is an empty list for a page that is not recognised)
//   }]
// }
nlohmann::json SmartFoundDocument::toJson() const {
    nlohmann::json value = {{"version", kLayoutVersion}};
    for (const TextField& field : kTextFields) value[field.key] = this->*field.member;
    value["pageCount"] = pages.size();
    nlohmann::json list = nlohmann::json::array();
    for (const Page& page : pages) {
        nlohmann::json item = page.foundPage ? page.foundPage->toJson() : nlohmann::json::object();
        item["index"] = page.index;
        item["width"] = page.size.width();
        item["height"] = page.size.height();
        item["text"] = page.text;
        item["recognized"] = page.foundPage.has_value();
        if (!page.foundPage) item["words"] = nlohmann::json::array();
        list.push_back(std::move(item));
    }
    value["pages"] = std::move(list);
    return value;
}

std::optional<QByteArray> SmartFoundDocument::toData(bool pretty) const {
    try {
        // Text from a PDF may hold bytes that are no UTF-8; those become U+FFFD
        // rather than losing the whole export.
        const std::string text =
            toJson().dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning(std::string("Cannot encode the text export: ") + error.what());
        return std::nullopt;
    }
}

std::optional<SmartFoundDocument> SmartFoundDocument::fromData(const QByteArray& data) {
    try {
        const auto value = nlohmann::json::parse(data.constBegin(), data.constEnd());
        if (!value.is_object() || value.value("version", 0) != kLayoutVersion) return std::nullopt;
        SmartFoundDocument document;
        for (const TextField& field : kTextFields) document.*field.member = value.value(field.key, std::string());
        for (const auto& item : value.at("pages")) {
            Page page;
            page.index = item.at("index").get<int>();
            page.size = QSizeF(item.at("width").get<double>(), item.at("height").get<double>());
            page.text = item.at("text").get<std::string>();
            if (item.at("recognized").get<bool>()) {
                page.foundPage = SmartFoundPage::fromJson(item);
                if (!page.foundPage) return std::nullopt;
            }
            document.pages.push_back(std::move(page));
        }
        if (value.value("pageCount", std::size_t(0)) != document.pages.size()) return std::nullopt;
        return document;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace vellumokit
