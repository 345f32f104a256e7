#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

class QPDF;
class QPDFObjectHandle;

namespace vellumokit {

// Our re-encoder for page images. Each image XObject drawn by a page (or by a
// form the page draws) is resampled to its mode's dpi, measured at the largest
// size the image is drawn at, and written as JPEG at the mode's quality
// (optimised tables, progressive unless tiny, colour at 4:2:0; a colour image
// whose pixels are all grey becomes one DeviceGray channel).
// Never enlarged; bilevel images stay lossless (CCITT G4 or Flate, whichever
// is smaller) at their resolution; images this code cannot decode
// faithfully (JPX, JBIG2, CCITT, masks, 16-bit, indexed, CMYK and other
// colour spaces) are kept; an image whose new form is not smaller keeps its
// old one. An image shared by several pages is re-encoded once, for the
// gentlest mode among them; a page without a mode keeps its images.
class PDFSqueezer {
public:
    struct Report {
        int imagesFound = 0;     // distinct image XObjects drawn by the pages
        int imagesReplaced = 0;  // of those, how many got a new, smaller form
    };
    // Called after each image with (done, total), on the calling thread; total
    // is known from the start.
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    // The whole document in one mode. None, with `error` set, when the data is
    // no readable PDF or needs a password. Otherwise the squeezed PDF, or the
    // input's own bytes when squeezing does not make it smaller. Images are
    // re-encoded on up to `threads` threads (0: one per core); the result is
    // the same for any number.
    static std::optional<std::string> squeeze(std::string_view pdfData, const ZedodAZASqueezeMode& mode,
                                              std::string* error = nullptr, const Progress& progress = {},
                                              Report* report = nullptr, int threads = 0);

    // Each page in its own mode (pageModes[i] for page i; none, or a missing
    // entry, keeps that page's images).
    static std::optional<std::string> squeezePages(std::string_view pdfData,
                                                   const std::vector<std::optional<ZedodAZASqueezeMode>>& pageModes,
                                                   std::string* error = nullptr, const Progress& progress = {},
                                                   Report* report = nullptr, int threads = 0);

    // The pages' squeeze-mode identifiers resolved through the mode list:
    // "original", an empty text or an identifier the list does not know is no mode.
    static std::vector<std::optional<ZedodAZASqueezeMode>> modesForIdentifiers(const std::vector<std::string>& ids);

    // In place, on a document that is already open (the document manager's
    // model). Throws what qpdf throws; callers catch at their boundary.
    static Report squeezeDocument(QPDF& pdf, const std::vector<std::optional<ZedodAZASqueezeMode>>& pageModes,
                                  const Progress& progress = {}, int threads = 0);

    // One page of an open document in the mode its meta names (by identifier;
    // "original" or an unknown one is no mode): the workspace squeezes each
    // page when its meta is written. An image the page shares with others is
    // re-encoded for this page's mode. True when an image got a new form.
    // Throws what qpdf throws.
    static bool squeezePage(QPDF& pdf, QPDFObjectHandle page, const std::optional<std::string>& modeId);
};

}  // namespace vellumokit
