#pragma once

#include <QByteArray>
#include <QSizeF>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kits/vellumokit/export/SmartFoundPage.h"

namespace vellumokit {

// The document's text as it is exported: its own fields and, per page, the
// text and the recognised words. Built by ZedodAZADocument::foundDocument();
// a plain value, so it can be written on any thread.
struct SmartFoundDocument {
    struct Page {
        int index = 0;                           // 0-based, in document order
        QSizeF size;                             // in points, as displayed (rotation applied)
        std::string text;                        // the recognised text, else the page's own text
        std::optional<SmartFoundPage> foundPage; // none until the page is recognised

        bool operator==(const Page&) const = default;
    };

    // The document information fields; empty when the document has none.
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    std::string creator;
    std::string producer;
    std::string creationDate;      // ISO 8601
    std::string modificationDate;  // ISO 8601
    std::vector<Page> pages;

    bool operator==(const SmartFoundDocument&) const = default;

    nlohmann::json toJson() const;
    // UTF-8 JSON, indented by two blanks when pretty, else on one line. None
    // only when the text cannot be encoded.
    std::optional<QByteArray> toData(bool pretty) const;
    // Reads what toData wrote; none for anything else.
    static std::optional<SmartFoundDocument> fromData(const QByteArray& data);
};

}  // namespace vellumokit
