#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kits/vellumokit/document/ZedodAZAAnnotation.h"
#include "platform/pdf/PDFDocument.h"

namespace vellumokit {

class PageCopySource;
class PDFPageRenderer;
class PDFRenderHandle;

// One page of a document as it stood when the snapshot was taken. Immutable:
// any change to a page (rotation, new content) gives a new page object, so
// readers never need a lock. Compare pages with identity(): it stays the same
// while the page's content and rotation are unchanged, also across a commit
// (which rebuilds every page object on the committed bytes).
//
// As a platform::PDFPage it serves the PDF view: displayed space is points
// from the top left of the page as shown (crop box, rotation applied); renders
// and text go through QtPdf under the kit's render gate, at the priority of
// the calling thread.
class ZedodAZAPage final : public platform::PDFPage {
public:
    // Where the page can be rendered from: page `pageIndex` of the complete PDF
    // `pdf`, turned clockwise by `extraRotation` degrees (0, 90, 180, 270) on top
    // of what that PDF says. `pdf` may be the bytes as read from a file: render
    // through pdfData() or smartPageImage(), which give QtPdf only bytes that
    // qpdf wrote (QtPdf can loop forever on some damaged files).
    struct RenderSource {
        std::shared_ptr<const QByteArray> pdf;
        int pageIndex = 0;
        int extraRotation = 0;
        // Set when `pdf` is bytes qpdf wrote (a committed document): page
        // `pageIndex` of them renders as is through this shared renderer
        // while extraRotation is 0. Otherwise pages render from pdfData().
        std::shared_ptr<PDFRenderHandle> renderer;
        // Shared by the pages of `pdf`, so that their pdfData() parse it once;
        // when unset, each page opens `pdf` by itself.
        std::shared_ptr<PageCopySource> copySource;
    };

    struct Facts {
        std::string id;
        std::uint64_t identity = 0;
        QRectF mediaBox;
        QRectF cropBox;
        int rotation = 0;  // clockwise degrees: 0, 90, 180 or 270
        bool imagePage = false;
        std::vector<ZedodAZAAnnotation> annotations;
        RenderSource source;
    };
    explicit ZedodAZAPage(Facts facts);

    const std::string& id() const { return facts_.id; }
    std::uint64_t identity() const override { return facts_.identity; }
    // Bounds for the media box and the crop box, points, unrotated.
    QRectF mediaBox() const { return facts_.mediaBox; }
    QRectF cropBox() const { return facts_.cropBox; }
    int rotation() const { return facts_.rotation; }
    // The crop box's size as shown (within the media box, as renderers clip
    // it), width and height swapped for 90 and 270.
    QSizeF displaySize() const override;
    bool isImagePage() const { return facts_.imagePage; }
    const std::vector<ZedodAZAAnnotation>& annotations() const { return facts_.annotations; }
    const RenderSource& renderSource() const { return facts_.source; }

    // A complete one-page PDF of this page with its rotation applied, for
    // renderers that want just this page. Built on first use, once; none when
    // the source cannot be read.
    std::optional<QByteArray> pdfData() const;

    // A fresh identity for a page whose content or rotation changed.
    static std::uint64_t makeIdentity();

    // platform::PDFPage. Links: the "Link" annotations with an address or a
    // page of this document to go to.
    std::vector<platform::PDFLink> links() const override;
    std::optional<QImage> render(double scale, const QRectF& clip = {}) const override;
    platform::PDFTextSelection selectText(QPointF start, QPointF end) const override;

    // Between the page's own space (PDF user space, y upwards) and displayed points.
    QPointF displayedPoint(QPointF pagePoint) const;
    QPointF pagePoint(QPointF displayedPoint) const;
    QRectF displayedRect(const QRectF& pageRect) const;

    // The renderer this page draws through and the page's index in it: the
    // shared one of its source when that may be used as is, else its own on
    // pdfData(). Null when neither can be loaded.
    std::shared_ptr<const PDFPageRenderer> renderer(int* index) const;

private:
    // The part of the page that is shown: the crop box within the media box.
    QRectF shownBox() const;

    Facts facts_;
    mutable std::once_flag pdfOnce_;
    mutable std::optional<QByteArray> pdfData_;
    mutable std::once_flag handleOnce_;
    mutable std::shared_ptr<PDFRenderHandle> ownHandle_;
};

}  // namespace vellumokit
