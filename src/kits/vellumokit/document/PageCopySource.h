#pragma once

#include <QByteArray>
#include <memory>
#include <mutex>
#include <optional>

class QPDF;

namespace vellumokit {

// One QPDF on a document's bytes from which single pages are copied out into
// one-page PDFs (ZedodAZAPage::pdfData()), opened on first use and shared by
// the pages of those bytes: drawing page after page of a 1,000-page file then
// parses it once, not once per page. One copy at a time; any thread.
class PageCopySource {
public:
    explicit PageCopySource(std::shared_ptr<const QByteArray> bytes);
    ~PageCopySource();
    PageCopySource(const PageCopySource&) = delete;
    PageCopySource& operator=(const PageCopySource&) = delete;

    const std::shared_ptr<const QByteArray>& bytes() const { return bytes_; }
    // A complete PDF, written by qpdf, of page `pageIndex` turned clockwise by
    // `extraRotation` degrees. Throws what qpdf throws.
    QByteArray onePage(int pageIndex, int extraRotation);

private:
    const std::shared_ptr<const QByteArray> bytes_;
    std::mutex mutex_;
    std::shared_ptr<QPDF> pdf_;
};

}  // namespace vellumokit
