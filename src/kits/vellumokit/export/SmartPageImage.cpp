#include "kits/vellumokit/export/SmartPageImage.h"

#include <mutex>
#include <qpdf/QPDF.hh>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ocr/PageImageResolution.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/render/PDFPageWriter.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/document/ZedodAZAPage.h"
#include "kits/vellumokit/document/ZedodAZAPageMeta.h"

namespace vellumokit {

namespace {

// The source PDF opened last, kept for the next page from the same source:
// opening a 1,000-page file costs more than copying and drawing one of its
// pages. It holds on to that source's bytes until another source replaces it.
struct OpenedSource {
    std::mutex mutex;
    std::shared_ptr<const QByteArray> bytes;
    std::shared_ptr<QPDF> pdf;
};

OpenedSource& lastSource() {
    static OpenedSource source;
    return source;
}

}  // namespace

std::optional<QByteArray> renderablePDF(const ZedodAZAPage& page) {
    const ZedodAZAPage::RenderSource& source = page.renderSource();
    if (!source.pdf) return std::nullopt;
    try {
        QPDF into;
        into.emptyPDF();
        into.setSuppressWarnings(true);
        {
            OpenedSource& opened = lastSource();
            std::lock_guard lock(opened.mutex);
            if (opened.bytes != source.pdf) {
                opened.pdf.reset();
                opened.bytes = source.pdf;
                opened.pdf = qpdfsupport::openForCopy(source.pdf);
            }
            // The source copies its streams at once, so the page needs the source no longer.
            qpdfsupport::copyPage(into, *opened.pdf, source.pageIndex, source.extraRotation);
        }
        return PDFPageWriter::writeDocument(into);
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning("Cannot write page " + page.id() + " for rendering: " + error.what());
        return std::nullopt;
    }
}

std::optional<QImage> smartPageImage(const ZedodAZAPage& page, double dpi) {
    auto pdf = renderablePDF(page);
    if (!pdf) return std::nullopt;
    return PDFPageRenderer::renderPage(*pdf, 0, dpi);
}

std::optional<QImage> smartPageThumbnail(const ZedodAZAPage& page, QSize box) {
    auto pdf = renderablePDF(page);
    if (!pdf) return std::nullopt;
    auto renderer = PDFPageRenderer::fromData(*pdf);
    if (!renderer) return std::nullopt;
    return renderer->renderToFit(0, box);
}

std::optional<QImage> smartOCRImage(const ZedodAZAPageMeta& meta, int pageNumber) {
    if (meta.image && !meta.image->isNull()) {
        QImage image = meta.image->image();
        if (image.isNull()) {
            keshkit::KeshLog::sharedObject().warning("Cannot decode the image of page " + meta.id);
            return std::nullopt;
        }
        return image;
    }
    if (meta.page) {
        auto pdf = renderablePDF(*meta.page);
        if (!pdf) return std::nullopt;
        auto renderer = PDFPageRenderer::fromData(*pdf);
        if (!renderer) return std::nullopt;
        // A poster is recognised at less than 300 dpi rather than not at all.
        const double dpi = PageImageResolution::forRecognition(
            kOCRRenderDpi, renderer->pagePointSize(0).value_or(QSizeF()), pageNumber);
        return renderer->render(0, dpi);
    }
    keshkit::KeshLog::sharedObject().warning("Page " + meta.id + " has neither an image nor a PDF page");
    return std::nullopt;
}

}  // namespace vellumokit
