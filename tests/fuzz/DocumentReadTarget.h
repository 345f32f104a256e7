#pragma once

// What the document fuzz target does with one input; the replay test of the
// committed crashers runs the same code without libFuzzer.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <QByteArray>
#include <qpdf/QPDF.hh>

#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/render/PDFPageWriter.h"
#include "kits/vellumokit/export/SmartFoundDocument.h"
#include "kits/vellumokit/export/SmartPageImage.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"

namespace fuzztarget {

// Beyond this many pages the text export (one small PDF per page) makes an
// input too slow to be worth its time here.
inline constexpr int kMaxPagesForText = 40;

inline void drawSomePages(const vellumokit::PDFPageRenderer& renderer) {
    const int count = renderer.pageCount();
    for (int index : {0, count - 1}) {
        (void)renderer.renderToFit(index, QSize(48, 48));
        (void)renderer.text(index);
        (void)renderer.render(index, 3.0);
    }
}

inline void useDocument(const vellumokit::ZedodAZADocument& document) {
    const int count = document.pageCount();
    for (int index : {0, count - 1}) {
        if (auto page = document.page(index)) (void)vellumokit::smartPageImage(*page, 4.0);
    }
    if (count <= kMaxPagesForText) (void)document.foundDocument().toData(false);
}

// The kit's ways of reading a document from bytes: a document made from the
// data, and a manager that reads it and edits, writes and commits it; then
// qpdf's model with pages written for QtPdf directly. QtPdf only ever sees
// bytes that qpdf wrote, never the input as it came: QtPdf 6.4 hangs on some
// damaged linearized files of its own accord
// (tests/fixtures/fuzz-crashers/qtpdf-linearized-hang.pdf).
inline void readDocument(const QByteArray& bytes) {
    if (auto document = vellumokit::ZedodAZADocument::fromData(bytes)) useDocument(*document);

    {
        vellumokit::ZedodAZADocumentManager manager;
        if (manager.read(bytes)) {
            const auto count = std::int64_t(manager.pageMetas().size());
            (void)manager.rotate(0, false);
            if (count > 1) (void)manager.move({count - 1}, 0);
            useDocument(*manager.document());
            (void)manager.data();
            if (manager.commit()) useDocument(*manager.document());
        }
    }

    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("fuzz input", bytes.constData(), std::size_t(bytes.size()));
        const int count = int(pdf.getAllPages().size());
        if (count == 0) return;
        if (auto pages = vellumokit::PDFPageWriter::writePages(pdf, {count - 1})) {
            if (auto renderer = vellumokit::PDFPageRenderer::fromData(*pages)) drawSomePages(*renderer);
        }
        if (auto whole = vellumokit::PDFPageWriter::writeDocument(pdf)) {
            if (auto renderer = vellumokit::PDFPageRenderer::fromData(*whole)) drawSomePages(*renderer);
        }
    } catch (const std::exception&) {
        // A broken file qpdf refuses is an expected outcome.
    }
}

}  // namespace fuzztarget
