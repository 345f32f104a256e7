#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kits/vellumokit/export/SmartFoundPage.h"

namespace vellumokit {

// Makes a PDF searchable: every page from which no text can be extracted is
// rendered, recognised and given an invisible text layer (PDFTextLayer); the
// page itself, its images and every other page stay as they are.
// `concurrency` threads, each with its own engine, recognise pages at once;
// in the accurate mode each page is laid out once and its text lines are
// shared among the threads that have no page left (LineCrew), so a short
// document still uses them all.
class PDFTextRecognizer {
public:
    struct Options {
        std::optional<std::string> ocrLanguages;  // VellumoKit's engine, "eng+deu"
        bool useVision = false;                    // the system engine instead
        bool visionBest = true;
        bool visionLanguageCorrection = false;
        std::optional<std::string> visionLanguage;  // BCP-47
        int concurrency = 8;
        // The render resolution of every page; none renders each page at the
        // resolution of what it shows (PageImageResolution). Either way a page
        // too large for the renderer is drawn at the most that fits.
        std::optional<double> dpi;
    };
    struct Report {
        int pages = 0;
        int recognised = 0;   // pages that got a text layer
        int withText = 0;     // pages left alone because they have text
        int failed = 0;       // pages whose rendering or recognition failed
    };
    // Overall fraction from 0 to 1, rising; called on the calling thread.
    using Progress = std::function<void(double fraction)>;
    using Cancelled = std::function<bool()>;

    // The searchable PDF; the input's own bytes when no page needed a layer.
    // None, with `error` set, for data that is no readable PDF, on
    // cancellation, or when no page could be recognised.
    static std::optional<QByteArray> recognize(const QByteArray& pdf, const Options& options,
                                               const Progress& progress = {}, const Cancelled& cancelled = {},
                                               Report* report = nullptr, std::string* error = nullptr);

    // The step after recognition on its own: page i gets a layer from
    // results[i] (none, or a missing entry, leaves it alone) and the document
    // is written the way recognize writes it. None, with `error` set, for data
    // that is no readable PDF or when no layer could be written.
    static std::optional<QByteArray> addTextLayers(const QByteArray& pdf,
                                                   const std::vector<std::optional<SmartFoundPage>>& results,
                                                   Report* report = nullptr, std::string* error = nullptr);
};

}  // namespace vellumokit
