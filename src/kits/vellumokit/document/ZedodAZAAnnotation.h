#pragma once

#include <QRectF>
#include <string>

namespace vellumokit {

// What callers learn of an annotation of a page. The annotation itself stays
// in the page's /Annots; this is a description, not a copy.
struct ZedodAZAAnnotation {
    std::string subtype;   // "Link", "Text", "Highlight" ... without the slash
    QRectF rect;           // in default user space, points
    std::string contents;  // /Contents, UTF-8
    std::string uri;       // the /URI of a link's action, when it has one
    // The page a link goes to (its /Dest, or the /D of a GoTo action, named
    // destinations resolved), as an index into the page list of the document
    // the annotation was read from; -1 for none.
    int destinationPage = -1;

    bool operator==(const ZedodAZAAnnotation&) const = default;
};

}  // namespace vellumokit
