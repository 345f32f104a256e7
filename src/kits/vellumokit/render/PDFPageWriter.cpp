#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "kits/vellumokit/render/PDFPageWriter.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/BoundedStreamData.h"

namespace vellumokit {

namespace {

QByteArray written(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // These bytes are only read by the renderer: copy streams as they are
    // and skip object streams, which is the fastest qpdf can write.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

}  // namespace

std::optional<QByteArray> PDFPageWriter::writePages(QPDF& source, const std::vector<int>& pageIndexes) {
    try {
        // A copied page takes only what it holds itself, not what it inherits from the page tree.
        source.pushInheritedAttributesToPage();
        const std::vector<QPDFObjectHandle>& pages = source.getAllPages();
        QPDF target;
        target.emptyPDF();
        target.setSuppressWarnings(true);
        QPDFPageDocumentHelper helper(target);
        for (int index : pageIndexes) {
            if (index < 0 || std::size_t(index) >= pages.size()) {
                keshkit::KeshLog::sharedObject().warning("No page " + std::to_string(index) + " of " +
                                                         std::to_string(pages.size()) + " to write");
                return std::nullopt;
            }
            helper.addPage(QPDFPageObjectHelper(pages[std::size_t(index)]), false);
        }
        // Content that inflates past any real page is drawn empty: the
        // renderer would hold all of it.
        int position = 0;
        for (auto& page : helper.getAllPages()) {
            if (!BoundedStreamData::contentWithinLimits(page, true)) {
                keshkit::KeshLog::sharedObject().warning(
                    "Page " + std::to_string(pageIndexes[std::size_t(position)]) +
                    " is drawn empty: its content is larger than a page can be");
            }
            ++position;
        }
        return written(target);
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning(std::string("Cannot write pages for rendering: ") + error.what());
        return std::nullopt;
    }
}

std::optional<QByteArray> PDFPageWriter::writeDocument(QPDF& source) {
    try {
        return written(source);
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning(std::string("Cannot write the document for rendering: ") +
                                                 error.what());
        return std::nullopt;
    }
}

QByteArray PDFPageWriter::drawable(QByteArray pdf) {
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        source.processMemoryFile("drawable", pdf.constData(), static_cast<size_t>(pdf.size()));
        const auto& pages = source.getAllPages();
        for (const auto& page : pages) {
            if (BoundedStreamData::contentWithinLimits(QPDFPageObjectHelper(page), false)) continue;
            // The pages again, each copy losing what cannot be drawn.
            std::vector<int> all(pages.size());
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
            if (auto copy = writePages(source, all)) return *copy;
            return {};
        }
    } catch (const std::exception&) {
        // The renderer says what it cannot read.
    }
    return pdf;
}

}  // namespace vellumokit
