#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace vellumokit {

// PDF/A-2b through Ghostscript, run as a child process into a private
// temporary folder. A result counts only when Ghostscript exits with 0 and the
// output passes our checks: an OutputIntent, an XMP claim of PDF/A part 2,
// Info dates that match the XMP dates, the same page count, and every page
// whose text could be extracted before still giving text (checkTextKept). Title, author
// and subject are carried over; the pages' /PieceInfo (which Ghostscript
// drops) is put back by page order. Anything else yields no result.
class PDFAConverter {
public:
    struct Options {
        // Zero: a limit from the page count (a minute plus five seconds a page).
        std::chrono::milliseconds timeLimit{0};
        std::string ghostscript = "gs";
        // None: Debian's sRGB profile (icc-profiles-free, else Ghostscript's own).
        std::string iccProfile;
    };

    static std::optional<std::string> convert(std::string_view pdfData, std::string* error = nullptr);
    static std::optional<std::string> convert(std::string_view pdfData, const Options& options, std::string* error);

    // The steps before and after Ghostscript, each callable on its own.
    struct Source {
        std::shared_ptr<QPDF> pdf;  // reads the caller's data, which must outlive it
        std::size_t pageCount = 0;
        std::string title;
        std::string author;
        std::string subject;
    };
    // Reads the input. None, with `error` set, for data that is no readable
    // PDF, needs a password or has no page.
    static std::optional<Source> prepare(std::string_view pdfData, std::string* error);
    // Ghostscript's output with the source's /PieceInfo put back by page order
    // and its title, author and subject in Info and XMP alike, without the
    // characters that XML cannot hold (metadataText); none, with
    // `error` set, when the page count changed, the output cannot be read or
    // fails checkConformance.
    static std::optional<std::string> finish(const Source& source, std::string_view converted, std::string* error);

    // The checks, exposed so that callers and tests can judge any file.
    // Empty when the data passes; otherwise what is wrong.
    static std::string checkConformance(std::string_view pdfData);
    // Whether each page's text (UTF-8, as extracted before and after the
    // conversion) is still there: empty when every page that had letters or
    // digits still has them. The check asks for the text's presence, not its
    // reading: a font without a proper Unicode map may read differently once
    // Ghostscript has re-encoded it. A page whose text is gone, nearly gone,
    // or lost in part while the rest reads the same, gives the reason.
    static std::string checkTextKept(const std::vector<std::string>& before, const std::vector<std::string>& after);

    // Seconds since the epoch of a PDF date ("D:20240102030405+01'00'") or an
    // XMP date ("2024-01-02T03:04:05+01:00"); none when it cannot be read.
    static std::optional<long long> pdfDateSeconds(std::string_view text);
    static std::optional<long long> xmpDateSeconds(std::string_view text);

    // The PostScript prefix that sets the document information and the
    // OutputIntent; every string is hex-encoded, so no title can inject
    // PostScript. The texts lose what XML cannot hold (metadataText); those
    // that are not plain ASCII then are left out here (this Ghostscript would
    // drop the whole DOCINFO for them) and set afterwards.
    static std::string pdfaDefinition(const std::string& title, const std::string& author, const std::string& subject,
                                      const std::string& iccProfilePath);
};

}  // namespace vellumokit
