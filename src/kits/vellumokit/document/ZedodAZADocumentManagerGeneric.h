#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZADocumentManagerDelegate.h"
#include "kits/vellumokit/document/ZedodAZAPageMeta.h"
#include "kits/vellumokit/document/ZedodAZAPageImage.h"

class QUndoStack;

namespace vellumokit {

// The index of a page that is not there.
inline constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();

// The pages of one document. Callable from the main thread and from task
// threads at once: changes are made under one lock and published as an
// immutable snapshot that the getters read without it. The delegate is called
// and the notifications (PDFDocumentNotifications.h) are posted after each
// change, outside the lock.
class ZedodAZADocumentManagerGeneric {
public:
    virtual ~ZedodAZADocumentManagerGeneric() = default;

    // The current pages as a document.
    virtual std::shared_ptr<const ZedodAZADocument> document() const = 0;
    // The metas of all pages, in page order.
    virtual std::vector<ZedodAZAPageMeta> pageMetas() const = 0;
    // The size the document would have if written now (computed once per change).
    virtual std::int64_t byteCount() const = 0;
    // Its size when read or last committed.
    virtual std::int64_t referenceByteCount() const = 0;
    // A page changed or a meta was updated since the last read or commit.
    virtual bool hasPendingChanges() const = 0;
    virtual const std::string& id() const = 0;

    virtual void setDelegate(std::weak_ptr<ZedodAZADocumentManagerDelegate> delegate) = 0;
    // Page changes are registered there for undo (not owned; may be null).
    virtual void setUndoManager(QUndoStack* undoManager) = 0;
    // Written into the document's Info as /Producer.
    virtual void setProducer(std::string producer) = 0;

    // Replaces the pages with those of the file; false (one log line) when it
    // is no readable PDF with a page.
    virtual bool read(const std::filesystem::path& url) = 0;
    virtual bool read(const QByteArray& data) = 0;
    // The document as a PDF file. Options are keyed by the settings keys:
    // SaveAsPDFLinearized (bool) writes linearized output, SaveAsPDFA (bool)
    // PDF/A. None (one log line) when it cannot be written.
    virtual std::optional<QByteArray> data(const QVariantMap& options = {}) const = 0;
    // Writes the pending changes into the document's bytes.
    virtual bool commit() = 0;

    virtual std::optional<ZedodAZAPageMeta> meta(std::int64_t pageAt) const = 0;
    virtual std::optional<ZedodAZAPageMeta> meta(const std::string& id) const = 0;
    // NotFound when no page has that id.
    virtual std::int64_t pageIndex(const std::string& id) const = 0;

    // Index 0 puts the pages first, -1 (or any index past the end) last, k
    // before the page now at k. They return the new pages' ids in page order.
    virtual std::vector<std::string> insert(const ZedodAZADocument& pdf, std::int64_t at) = 0;
    virtual std::optional<std::string> insert(const ZedodAZAPageImage& image, std::int64_t at,
                                              ZedodAZAPageMeta meta) = 0;
    virtual bool deletePage(std::int64_t pageAt) = 0;
    virtual bool rotate(std::int64_t pageAt, bool left) = 0;
    // Moves the pages at these indices (in this order) before the page now at
    // `to`; `to` equal to the page count moves them to the end.
    virtual bool move(const std::vector<std::int64_t>& pagesAt, std::int64_t to) = 0;
    // Hands back the meta of the page with meta.id. Without force only what
    // differs from the stored meta is applied (nothing changes when nothing
    // differs); with force the meta is also written into the page's PDF data
    // now, whether it differs or not. False when no page has that id.
    virtual bool updateMeta(const ZedodAZAPageMeta& meta, bool force) = 0;

    // Edits the current meta of the page with this id in place: `change` gets
    // a copy of the stored meta and the page as it stands, sets only its own
    // fields and returns false to leave the page as it is. The result is handed
    // back as updateMeta() does. Tasks that change different fields of one page
    // keep each other's changes: the manager applies the change under its lock
    // (the change may be applied more than once, so it must not keep state).
    // False when no page has that id or the change declined.
    using MetaChange = std::function<bool(ZedodAZAPageMeta& meta, const ZedodAZAPage& page)>;
    virtual bool modifyMeta(const std::string& id, const MetaChange& change, bool force) {
        // Read and written back apart: managers that share their pages with
        // other writers override this.
        auto current = meta(id);
        const auto pages = document();
        const std::int64_t index = pageIndex(id);
        if (!current || !pages || index == NotFound) return false;
        auto page = pages->page(static_cast<int>(index));
        if (!page || !change(*current, *page)) return false;
        return updateMeta(*current, force);
    }
};

}  // namespace vellumokit
