#include "kits/vellumokit/document/PageCopySource.h"

#include <qpdf/QPDF.hh>

#include "kits/vellumokit/document/QpdfSupport.h"

namespace vellumokit {

PageCopySource::PageCopySource(std::shared_ptr<const QByteArray> bytes) : bytes_(std::move(bytes)) {}

PageCopySource::~PageCopySource() = default;

QByteArray PageCopySource::onePage(int pageIndex, int extraRotation) {
    QPDF into;
    into.emptyPDF();
    {
        std::lock_guard lock(mutex_);
        if (!pdf_) pdf_ = qpdfsupport::openForCopy(bytes_);
        // Stream data is copied at once (openForCopy), so the page written
        // below needs nothing of the source any more.
        qpdfsupport::copyPage(into, *pdf_, pageIndex, extraRotation);
    }
    return qpdfsupport::write(into, false);
}

}  // namespace vellumokit
