#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kits/vellumokit/document/ZedodAZAPage.h"
#include "kits/vellumokit/document/ZedodAZAPageMeta.h"
#include "platform/pdf/PDFDocument.h"

namespace vellumokit {

struct SmartFoundDocument;

// A PDF document: its pages and, when it is one complete file, its bytes.
// Made from bytes or a file (none when they are no readable PDF with at least
// one page, with one log line saying why), or handed out by a document manager
// as the snapshot of its current pages. Pages and metas never change; only
// importAttributes can be set. As a platform::PDFDocument it is what the PDF
// view shows; its pages are ZedodAZAPage objects.
class ZedodAZADocument final : public platform::PDFDocument {
public:
    static std::shared_ptr<ZedodAZADocument> fromData(QByteArray data);
    static std::shared_ptr<ZedodAZADocument> fromFile(const std::filesystem::path& path);

    int pageCount() const override { return static_cast<int>(pages_.size()); }
    // None outside 0 ..< pageCount().
    std::shared_ptr<const ZedodAZAPage> page(int index) const;
    std::shared_ptr<const platform::PDFPage> pdfPage(int index) const override { return page(index); }
    const std::vector<std::shared_ptr<const ZedodAZAPage>>& pages() const { return pages_; }
    // The metadata stored with each page (a page without any gets a meta with
    // a fresh id and its pageFlag), in page order.
    std::vector<ZedodAZAPageMeta> metas() const;
    const std::vector<std::shared_ptr<const ZedodAZAPageMeta>>& sharedMetas() const { return metas_; }

    // The whole document as one PDF: the bytes read, or a manager's bytes of
    // its last commit. None for a manager's snapshot with uncommitted changes;
    // render its pages from their render sources then.
    std::shared_ptr<const QByteArray> data() const { return data_; }

    // The text of the document for export: its Info fields and, per page, its
    // size, its text and its recognised words (ZedodAZADocumentFoundDocument.cpp).
    SmartFoundDocument foundDocument() const;
    // The text of all pages in page order (foundDocument()'s page texts)
    // joined by line feeds; made once per document. None without pages.
    std::optional<QString> string() const;

    // Attributes of an import: "sidecar" = true marks a PDF from a camera or a
    // scanner, whose pages are all recognised (pageFlag false) when inserted.
    QVariantMap importAttributes() const;
    void setImportAttributes(QVariantMap attributes);

    // For the document manager.
    ZedodAZADocument(std::vector<std::shared_ptr<const ZedodAZAPage>> pages,
                     std::vector<std::shared_ptr<const ZedodAZAPageMeta>> metas, std::shared_ptr<const QByteArray> data);

private:
    std::vector<std::shared_ptr<const ZedodAZAPage>> pages_;
    std::vector<std::shared_ptr<const ZedodAZAPageMeta>> metas_;
    std::shared_ptr<const QByteArray> data_;
    mutable std::once_flag stringOnce_;
    mutable std::optional<QString> string_;
    mutable std::mutex attributesMutex_;
    QVariantMap importAttributes_;
};

}  // namespace vellumokit
