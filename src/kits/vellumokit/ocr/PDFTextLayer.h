#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // qpdf 11: std::shared_ptr only
#endif

#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>

#include "kits/vellumokit/export/SmartFoundPage.h"

namespace vellumokit {

// The invisible text of a recognised page, so that any PDF reader can search
// and copy it: one form XObject of our own, drawn last on the page, holding the
// words in text render mode 3 with a glyph-less Type0 font and a ToUnicode map.
// Writing the layer again replaces that XObject; text is never stacked.
class PDFTextLayer {
public:
    // Marks our form among the page's XObjects.
    static constexpr const char* kMarkerKey = "/VellumoTextLayer";
    static constexpr const char* kResourceName = "/VellumoOCR";

    // The word boxes (pixels of found.imageSize, top-left origin) are mapped
    // onto the page's crop box as it is displayed, /Rotate included. False,
    // with `error` set, when the page could not be changed; qpdf's exceptions
    // stay inside.
    static bool apply(QPDFPageObjectHelper page, const SmartFoundPage& found, std::string* error = nullptr);

    // Whether the page carries a layer of ours.
    static bool hasLayer(QPDFPageObjectHelper page);
    // How many layers of ours the page draws (for checks; 0 or 1).
    static int layerCount(QPDFPageObjectHelper page);

};

}  // namespace vellumokit
