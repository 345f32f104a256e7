#pragma once

#include <QSizeF>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kits/vellumokit/export/SmartFoundPage.h"
#include "kits/vellumokit/document/ZedodAZAAnnotation.h"
#include "kits/vellumokit/document/ZedodAZAPage.h"
#include "kits/vellumokit/document/ZedodAZAPageImage.h"

namespace vellumokit {

// The metadata of one page: a value copied out of the manager, changed and
// handed back whole with updateMeta(). The plain initialiser makes the meta of a
// new image page (the manager fills in id, image and size when it inserts it).
//
// Stored with its page as JSON in the page's /PieceInfo (see toJson); `page`,
// `image` and `annotations` are the page's own content and are never copied
// into the JSON.
struct ZedodAZAPageMeta {
    std::string id;  // stable identifier of the page within its document
    // The page while it comes from PDF data; none for an image page.
    std::shared_ptr<const ZedodAZAPage> page;
    // True for a PDF page that already shows text of its own, so it needs no
    // text recognition; false for image pages, pages without text, and the
    // pages of a PDF imported with the "sidecar" attribute (camera and scanner
    // PDFs, recognised whatever they contain).
    bool pageFlag = false;
    std::optional<QSizeF> size;  // points, (width, height) of an image page
    std::optional<std::vector<ZedodAZAAnnotation>> annotations;
    // The page image of an image page. Setting one on a PDF page (or a new one
    // on an image page) and handing the meta back replaces the page's content
    // with the image drawn over the whole page, `size` (or the image's own size
    // at its dpi) in points.
    std::optional<ZedodAZAPageImage> image;
    std::optional<SmartFoundPage> foundPage;  // recognised text
    // Identifier of the ZedodAZASqueezeMode applied to the page image; none:
    // no squeeze mode applies.
    std::optional<std::string> squeezeMode;

    // The stored part: {"id", "pageFlag", "size": [w, h] | null,
    // "squeezeMode": text | null, "foundPage": {...} | null, "imagePage": bool}.
    nlohmann::json toJson() const;
    // The stored fields of `value`; none when it is not a meta of this layout.
    // `imagePage` tells whether the JSON describes an image page.
    static std::optional<ZedodAZAPageMeta> fromJson(const nlohmann::json& value, bool* imagePage = nullptr);

    // Equal stored fields and the same page, image and annotations.
    bool sameAs(const ZedodAZAPageMeta& other) const;
};

}  // namespace vellumokit
