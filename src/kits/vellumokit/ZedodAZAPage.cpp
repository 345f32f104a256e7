#include "kits/vellumokit/ZedodAZAPage.h"

#include <atomic>
#include <qpdf/QPDF.hh>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/QpdfSupport.h"

namespace vellumokit {

ZedodAZAPage::ZedodAZAPage(Facts facts) : facts_(std::move(facts)) {}

QSizeF ZedodAZAPage::displaySize() const {
    const QSizeF size = facts_.cropBox.size();
    return facts_.rotation % 180 == 0 ? size : size.transposed();
}

std::uint64_t ZedodAZAPage::makeIdentity() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

std::optional<QByteArray> ZedodAZAPage::pdfData() const {
    std::call_once(pdfOnce_, [this] {
        const RenderSource& source = facts_.source;
        if (!source.pdf) return;
        try {
            // Always written anew, even for a one-page source: QtPdf can loop
            // forever on some damaged files as read, so renderers get only
            // bytes that qpdf wrote.
            auto from = qpdfsupport::openForCopy(source.pdf);
            QPDF into;
            into.emptyPDF();
            qpdfsupport::copyPage(into, *from, source.pageIndex, source.extraRotation);
            pdfData_ = qpdfsupport::write(into, false);
        } catch (const std::exception& e) {
            keshkit::KeshLog::sharedObject().warning(std::string("Cannot write page ") + facts_.id + ": " + e.what());
        }
    });
    return pdfData_;
}

}  // namespace vellumokit
