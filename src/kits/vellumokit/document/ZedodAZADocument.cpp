#include "kits/vellumokit/document/ZedodAZADocument.h"

#include <QFile>
#include <unordered_set>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/PageCopySource.h"
#include "kits/vellumokit/document/QpdfSupport.h"

namespace vellumokit {

ZedodAZADocument::ZedodAZADocument(std::vector<std::shared_ptr<const ZedodAZAPage>> pages,
                                   std::vector<std::shared_ptr<const ZedodAZAPageMeta>> metas,
                                   std::shared_ptr<const QByteArray> data)
    : pages_(std::move(pages)), metas_(std::move(metas)), data_(std::move(data)) {}

std::vector<ZedodAZAPageMeta> ZedodAZADocument::metas() const {
    std::vector<ZedodAZAPageMeta> list;
    list.reserve(metas_.size());
    for (const auto& meta : metas_) list.push_back(*meta);
    return list;
}

std::shared_ptr<ZedodAZADocument> ZedodAZADocument::fromData(QByteArray bytes) {
    auto data = std::make_shared<const QByteArray>(std::move(bytes));
    qpdfsupport::Opened opened = qpdfsupport::open(data, "PDF data");
    if (!opened.pdf) {
        keshkit::KeshLog::sharedObject().warning("Cannot read PDF document: " + opened.error);
        return nullptr;
    }
    if (opened.repaired) {
        keshkit::KeshLog::sharedObject().warning("PDF document was repaired when read: " + opened.firstWarning);
    }
    try {
        std::vector<std::shared_ptr<const ZedodAZAPage>> pages;
        std::vector<std::shared_ptr<const ZedodAZAPageMeta>> metas;
        std::unordered_set<std::string> ids;
        const auto& all = opened.pdf->getAllPages();
        auto copySource = std::make_shared<PageCopySource>(data);
        for (size_t i = 0; i < all.size(); ++i) {
            ZedodAZAPage::RenderSource source{data, static_cast<int>(i), 0, nullptr, copySource};
            auto read = qpdfsupport::readPage(all[i], source, true, ZedodAZAPage::makeIdentity());
            if (!ids.insert(read.meta.id).second) {
                read = qpdfsupport::readPage(all[i], source, false, read.page->identity());
                ids.insert(read.meta.id);
            }
            pages.push_back(read.page);
            metas.push_back(std::make_shared<const ZedodAZAPageMeta>(std::move(read.meta)));
        }
        return std::make_shared<ZedodAZADocument>(std::move(pages), std::move(metas), data);
    } catch (const std::exception& e) {
        keshkit::KeshLog::sharedObject().warning(std::string("Cannot read PDF document: ") + e.what());
        return nullptr;
    }
}

std::shared_ptr<ZedodAZADocument> ZedodAZADocument::fromFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        keshkit::KeshLog::sharedObject().warning("Cannot read PDF file " + path.string() + ": " +
                                                 file.errorString().toStdString());
        return nullptr;
    }
    return fromData(file.readAll());
}

std::shared_ptr<const ZedodAZAPage> ZedodAZADocument::page(int index) const {
    if (index < 0 || index >= pageCount()) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

QVariantMap ZedodAZADocument::importAttributes() const {
    std::lock_guard lock(attributesMutex_);
    return importAttributes_;
}

void ZedodAZADocument::setImportAttributes(QVariantMap attributes) {
    std::lock_guard lock(attributesMutex_);
    importAttributes_ = std::move(attributes);
}

}  // namespace vellumokit
