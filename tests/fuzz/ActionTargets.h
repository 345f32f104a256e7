#pragma once

// What the fuzz targets of the action programs' paths do with one input: the
// squeeze re-encoder, the text layers written from a recognition result, and
// the PDF/A converter's steps before and after Ghostscript. The replay test of
// the committed crashers runs the same code without libFuzzer.
#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kits/vellumokit/pdfa/PDFAConverter.h"
#include "kits/vellumokit/squeeze/PDFSqueezer.h"
#include "kits/vellumokit/ocr/PDFTextRecognizer.h"
#include "kits/vellumokit/export/SmartFoundPage.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

namespace fuzztarget {

inline std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The whole document in the strongest mode (the Squeeze action), then its
// pages in different modes and none.
inline void squeezeDocument(const QByteArray& bytes) {
    const auto modes = vellumokit::generateDefaultSqueezeModes();
    (void)vellumokit::PDFSqueezer::squeeze(view(bytes), modes.front());
    (void)vellumokit::PDFSqueezer::squeezePages(view(bytes), {modes.back(), std::nullopt, modes.front()});
}

// A small recognition result as the engine gives it: words in every
// orientation, one outside the image, one without text, text beyond Latin-1.
inline vellumokit::SmartFoundPage fakeRecognition() {
    vellumokit::SmartFoundPage page;
    page.imageSize = QSize(850, 1100);
    page.dpi = 100;
    page.language = "eng+deu";
    page.words = {
        {"Größe", QRectF(40, 60, 120, 24), 91, 0, 0},
        {"ﬁnal", QRectF(170, 60, 80, 24), 88, 0, 0},
        {"turned", QRectF(700, 200, 24, 140), 75, 1, 90},
        {"upside", QRectF(300, 900, 110, 22), 60, 2, 180},
        {"left", QRectF(20, 500, 20, 90), 55, 3, 270},
        {"outside", QRectF(900, 1200, 50, 20), 40, 4, 0},
        {"", QRectF(10, 10, 0, 0), 0, 4, 0},
        {"日本語", QRectF(400, 400, 90, 30), 80, 5, 0},
    };
    page.text = vellumokit::SmartFoundPage::textFromWords(page.words);
    return page;
}

// Layers on the first two pages, as the Recognise Text action writes
// them, then written again over the result (an earlier run's layer is replaced).
inline void addTextLayers(const QByteArray& bytes) {
    const auto found = fakeRecognition();
    std::vector<std::optional<vellumokit::SmartFoundPage>> results(2);
    results[0] = found;
    results[1] = found;
    const auto layered = vellumokit::PDFTextRecognizer::addTextLayers(bytes, results);
    if (layered) (void)vellumokit::PDFTextRecognizer::addTextLayers(*layered, results);
}

// The converter's steps around Ghostscript, the input taking the place of
// Ghostscript's output: reading the input and its texts, the definition, and
// putting back /PieceInfo, Info and XMP with the conformance checks.
inline void convertWithoutGhostscript(const QByteArray& bytes) {
    std::string error;
    const auto source = vellumokit::PDFAConverter::prepare(view(bytes), &error);
    if (!source) return;
    (void)vellumokit::PDFAConverter::pdfaDefinition(source->title, source->author, source->subject,
                                                    "/usr/share/color/icc/sRGB.icc");
    (void)vellumokit::PDFAConverter::finish(*source, view(bytes), &error);
}

}  // namespace fuzztarget
