#pragma once

// What the document fuzz target does with one input; the replay test of the
// committed crashers runs the same code without libFuzzer.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <QByteArray>
#include <qpdf/QPDF.hh>

#include "kits/vellumokit/PDFPageRenderer.h"
#include "kits/vellumokit/PDFPageWriter.h"

namespace fuzztarget {

inline void drawSomePages(const vellumokit::PDFPageRenderer& renderer) {
    const int count = renderer.pageCount();
    for (int index : {0, count - 1}) {
        (void)renderer.renderToFit(index, QSize(48, 48));
        (void)renderer.text(index);
        (void)renderer.render(index, 3.0);
    }
}

// Reads the bytes as a document the way the kit does: qpdf reads them, and
// QtPdf only ever sees what qpdf writes (the whole document, and just some
// pages), never the bytes as they came: QtPdf 6.4 hangs on some linearized
// files of its own accord (tests/fixtures/fuzz-crashers/qtpdf-linearized-hang.pdf).
inline void readDocument(const QByteArray& bytes) {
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
