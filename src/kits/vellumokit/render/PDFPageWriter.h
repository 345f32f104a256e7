#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

class QPDF;

namespace vellumokit {

// Writes some pages of a qpdf document as a PDF of their own, so a page can be
// drawn without writing the whole document (a rotation of one page of a
// 1,000-page file redraws one small PDF). The copy reads the source's objects
// and streams while it is written: call it with the source's lock held.
class PDFPageWriter {
public:
    // The pages at the indexes, in that order; none, with a log line, for an
    // index out of range or when qpdf fails.
    static std::optional<QByteArray> writePages(QPDF& source, const std::vector<int>& pageIndexes);
    // The whole document, streams kept as they are (no recompression).
    static std::optional<QByteArray> writeDocument(QPDF& source);
    // The bytes as they are, or, when a page's content inflates past any real
    // page, a copy in which that content is empty (QtPdf would hold all of
    // it); empty when no copy can be written.
    static QByteArray drawable(QByteArray pdf);
};

}  // namespace vellumokit
