#pragma once

#include <functional>
#include <memory>

#include "kits/vellumokit/document/ZedodAZADocumentManagerGeneric.h"

class QPDF;
class QPDFObjectHandle;

namespace vellumokit {

// The document manager on qpdf. One QPDF holds the pages; every change runs
// under one mutex and ends by publishing a new snapshot (the document with its
// page objects, the metas, the ids' indices). Metadata travels in each page's
// /PieceInfo under /VellumoKit (/LastModified and /Private, a stream holding the
// meta's JSON), written into the QPDF when a meta is forced, on commit() and on
// data(). commit() writes the QPDF and reads the written bytes back as the new
// model, so after a commit every page renders from the committed file.
//
// Image pages: the image is drawn over the whole page, named /VkImage; photos
// (more than 256 colours) are stored as JPEG at quality 92, other images
// (scans of text, drawings, anything with few colours) losslessly with Flate.
// Transparent parts are laid on white.
//
// A meta given a new image turns its page into an image page of the meta's
// size: the image drawn over the whole page, the annotations kept where they
// were shown (moved with the page's rotation and media box origin).
//
// Undo: insert, delete, rotate and move each push one command (one per call,
// so one per task) onto the undo manager, on the main thread. Metadata updates
// are not undone.
class ZedodAZADocumentManager final : public ZedodAZADocumentManagerGeneric {
public:
    ZedodAZADocumentManager();
    ~ZedodAZADocumentManager() override;
    ZedodAZADocumentManager(const ZedodAZADocumentManager&) = delete;
    ZedodAZADocumentManager& operator=(const ZedodAZADocumentManager&) = delete;

    std::shared_ptr<const ZedodAZADocument> document() const override;
    std::vector<ZedodAZAPageMeta> pageMetas() const override;
    std::int64_t byteCount() const override;
    std::int64_t referenceByteCount() const override;
    bool hasPendingChanges() const override;
    const std::string& id() const override;

    void setDelegate(std::weak_ptr<ZedodAZADocumentManagerDelegate> delegate) override;
    void setUndoManager(QUndoStack* undoManager) override;
    void setProducer(std::string producer) override;

    bool read(const std::filesystem::path& url) override;
    bool read(const QByteArray& data) override;
    std::optional<QByteArray> data(const QVariantMap& options = {}) const override;
    bool commit() override;

    std::optional<ZedodAZAPageMeta> meta(std::int64_t pageAt) const override;
    std::optional<ZedodAZAPageMeta> meta(const std::string& id) const override;
    std::int64_t pageIndex(const std::string& id) const override;

    std::vector<std::string> insert(const ZedodAZADocument& pdf, std::int64_t at) override;
    std::optional<std::string> insert(const ZedodAZAPageImage& image, std::int64_t at,
                                      ZedodAZAPageMeta meta) override;
    bool deletePage(std::int64_t pageAt) override;
    bool rotate(std::int64_t pageAt, bool left) override;
    bool move(const std::vector<std::int64_t>& pagesAt, std::int64_t to) override;
    bool updateMeta(const ZedodAZAPageMeta& meta, bool force) override;
    bool modifyMeta(const std::string& id, const MetaChange& change, bool force) override;

    // Extension points of the kit's other parts, set once at start-up.
    enum class MaterializeReason { Forced, Commit, Data };
    struct Hooks {
        // Called under the manager's lock for each page whose meta is written
        // into the PDF data, after its /PieceInfo is written. It may change the
        // page's content (a text layer, re-encoded images) and returns true
        // when it did. Exceptions it throws are caught and logged.
        std::function<bool(QPDF& pdf, QPDFObjectHandle& page, const ZedodAZAPageMeta& meta, MaterializeReason reason)>
            materializePage;
        // PDF/A for SaveAsPDFA: turns a complete PDF into a PDF/A one; none on
        // failure. Called outside the lock. Unset: PDFAConverter (Ghostscript).
        std::function<std::optional<QByteArray>(const QByteArray& pdf)> convertToPDFA;
    };
    static void setHooks(Hooks hooks);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vellumokit
