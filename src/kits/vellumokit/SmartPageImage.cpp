/*
 * Gets the picture of a page. smartOCRImage takes the page's own image when there is one and
 * otherwise has smartPageImage render the PDF page, for which renderablePDF first copies that page
 * into a small document of its own. Failure gives none.
 */
#include "kits/vellumokit/SmartPageImage.h"

#include <qpdf/QPDF.hh>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/PDFPageRenderer.h"
#include "kits/vellumokit/QpdfSupport.h"
#include "kits/vellumokit/ZedodAZAPage.h"
#include "kits/vellumokit/ZedodAZAPageMeta.h"

namespace vellumokit {

std::optional<QByteArray> renderablePDF(const ZedodAZAPage& page) {
    const ZedodAZAPage::RenderSource& source = page.renderSource();
    // A page without a source PDF gives none without a log line; the catch below logs failed
    // copies.
    if (!source.pdf) return std::nullopt;
    try {
        auto from = qpdfsupport::openForCopy(source.pdf);
        QPDF into;
        into.emptyPDF();
        into.setSuppressWarnings(true);
        qpdfsupport::copyPage(into, *from, source.pageIndex, source.extraRotation);
        return qpdfsupport::write(into, false);
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning("Cannot write page " + page.id() + " for rendering: " + error.what());
        return std::nullopt;
    }
}

std::optional<QImage> smartPageImage(const ZedodAZAPage& page, double dpi) {
    auto pdf = renderablePDF(page);
    if (!pdf) return std::nullopt;
    // The copy holds just this page, so its index is 0 whatever the index in the source was.
    return PDFPageRenderer::renderPage(*pdf, 0, dpi);
}

std::optional<QImage> smartOCRImage(const ZedodAZAPageMeta& meta) {
    if (meta.image && !meta.image->isNull()) {
        QImage image = meta.image->image();
        // An image that is present but does not decode ends here, without falling back to the PDF
        // page.
        if (image.isNull()) {
            keshkit::KeshLog::sharedObject().warning("Cannot decode the image of page " + meta.id);
            return std::nullopt;
        }
        return image;
    }
    if (meta.page) return smartPageImage(*meta.page, kOCRRenderDpi);
    keshkit::KeshLog::sharedObject().warning("Page " + meta.id + " has neither an image nor a PDF page");
    return std::nullopt;
}

}  // namespace vellumokit
