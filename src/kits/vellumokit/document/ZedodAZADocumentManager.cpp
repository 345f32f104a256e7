/*
 * Keeps an editable PDF as a qpdf model with one record for each page, and publishes an immutable
 * snapshot after each change for readers to use without holding the model's lock. An edit locks
 * the model, changes the records, brings the page tree in line and calls changed(); after
 * unlocking it announces the change, and page edits also register their undo. Metas are written
 * into the pages late, when the document is exported or committed or when a write is forced. A
 * commit writes the model, opens the result again and makes that the new model. The model lock is
 * the outer one: the locks for the snapshot and the settings are taken briefly inside it.
 */
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"

#include <QFile>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <unordered_map>
#include <unordered_set>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/pdfa/PDFAConverter.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/render/PDFRenderHandle.h"
#include "kits/vellumokit/document/PageCopySource.h"
#include "kits/vellumokit/document/PageTextCheck.h"
#include "kits/vellumokit/squeeze/PDFSqueezer.h"
#include "kits/vellumokit/ocr/PDFTextLayer.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

namespace vellumokit {

namespace {

keshkit::KeshLog& kitLog() { return keshkit::KeshLog::sharedObject(); }

// The hooks belong to the process, not to one manager. Function-local statics are built on first
// use, so the hooks can also be set while other static objects are still being initialised.
std::mutex& hooksMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers must hold hooksMutex() for as long as they use the returned reference.
ZedodAZADocumentManager::Hooks& storedHooks() {
    static ZedodAZADocumentManager::Hooks hooks;
    return hooks;
}
// Returns a copy, so that a hook runs without hooksMutex() held and setHooks() may replace it
// meanwhile. materialize() runs its hook with the model locked, and that mutex is not recursive:
// such a hook must not call back into a manager method that locks the model.
ZedodAZADocumentManager::Hooks currentHooks() {
    std::lock_guard lock(hooksMutex());
    return storedHooks();
}

// One page in its three forms, which have to change together. The object handle belongs to the
// current `pdf` and is of no use with another one. Copying a record copies the handle, so both
// copies then name the same page object.
struct Record {
    QPDFObjectHandle object;                       // the page in the model
    std::shared_ptr<const ZedodAZAPageMeta> meta;  // meta->page is `page` for a PDF page
    std::shared_ptr<const ZedodAZAPage> page;
    bool metaDirty = false;  // the meta still has to be written into the page
};

// One published state of the document. Readers hold it through a shared pointer, so a later edit
// replaces the manager's snapshot but does not alter the one they are working with.
struct Snapshot {
    std::shared_ptr<const ZedodAZADocument> document;
    std::int64_t referenceByteCount = 0;
    bool pending = false;

    const std::vector<std::shared_ptr<const ZedodAZAPageMeta>>& metas() const { return document->sharedMetas(); }

    // The ids' indices are made when first asked for: most snapshots of a
    // burst of edits (a hundred pages rotated one by one) are never asked.
    std::int64_t indexOf(const std::string& pageId) const {
        std::call_once(indexOnce, [this] {
            const auto& list = metas();
            index.reserve(list.size());
            for (std::size_t i = 0; i < list.size(); ++i) index.emplace(list[i]->id, static_cast<std::int64_t>(i));
        });
        // Once call_once has returned, the index is only read, so several threads can search it
        // without a lock.
        auto it = index.find(pageId);
        return it == index.end() ? NotFound : it->second;
    }

private:
    mutable std::once_flag indexOnce;
    mutable std::unordered_map<std::string, std::int64_t> index;
};

// A page taken out of the document, to be put back by undo or redo.
struct Memento {
    std::shared_ptr<const ZedodAZAPageMeta> meta;
    std::shared_ptr<const ZedodAZAPage> page;
    // The position before any page of the same removal was taken out. Taking B and D from A B C D
    // E stores 1 and 3; putting B back at 1 and then D at 3 gives the old order, while the reverse
    // order would not.
    std::int64_t index = 0;
};

// Tells announce() what to post. A change left at its defaults posts nothing, so the undo
// functions can announce without asking whether they did anything.
struct Changes {
    bool content = false;  // pages changed
    bool bytes = false;    // the data changed
};

// A negative or too large position means the end: with three pages, -1 and 5 both give 3, while 1
// stays 1. The result is valid for inserting, not for reading a record.
std::int64_t insertionIndex(std::int64_t at, std::size_t count) {
    const auto size = static_cast<std::int64_t>(count);
    return at < 0 || at > size ? size : at;
}

// An option that is absent counts as false.
bool truthy(const QVariantMap& options, const char* key) {
    auto it = options.find(QString::fromLatin1(key));
    return it != options.end() && it->toBool();
}

// A one-page PDF that qpdf wrote for one page: it renders as is, through a
// renderer of its own that may be unloaded while unused.
ZedodAZAPage::RenderSource writtenSource(std::shared_ptr<const QByteArray> bytes) {
    // The renderer is made before `bytes` is moved into the source, since both need it. The two
    // zeros are the page index and the extra rotation: the written page already carries its own
    // rotation.
    auto renderer = PDFRenderHandle::make(bytes, true);
    return ZedodAZAPage::RenderSource{std::move(bytes), 0, 0, std::move(renderer)};
}

// Where a point of a page's user space lands on the image page drawn from
// the page as shown: the image page is unrotated, with its origin at (0, 0)
// and the media box's sides swapped for a quarter turn.
QPointF onImagePage(QPointF point, const QRectF& mediaBox, int rotation) {
    // With a box of 612 by 792 at the origin and a rotation of 90, the lower left corner (0, 0)
    // lands on (0, 612). That is the upper left corner of the image page, which is 792 wide and
    // 612 high.
    const double u = point.x() - mediaBox.left();
    const double v = point.y() - mediaBox.top();  // top() is the box's lower y
    const double width = mediaBox.width();
    const double height = mediaBox.height();
    switch (rotation) {
    case 90: return QPointF(v, width - u);
    case 180: return QPointF(width - u, height - v);
    case 270: return QPointF(height - v, u);
    default: return QPointF(u, v);
    }
}

// Moves the rectangles and point lists of the annotations from the page's
// space to that of its image page.
void moveAnnotations(QPDFObjectHandle annots, const QRectF& mediaBox, int rotation) {
    // Without a rotation and with the box at the origin both spaces are the same, and the numbers
    // are left exactly as they were written.
    if (rotation == 0 && mediaBox.left() == 0 && mediaBox.top() == 0) return;
    auto movePoints = [&](QPDFObjectHandle list) {
        if (!list.isArray()) return;
        const int count = list.getArrayNItems();
        // The lists are flat x, y pairs. A last number without a partner stays as it is, and so
        // does a pair in which either value is not a number.
        for (int i = 0; i + 1 < count; i += 2) {
            QPDFObjectHandle x = list.getArrayItem(i);
            QPDFObjectHandle y = list.getArrayItem(i + 1);
            if (!x.isNumber() || !y.isNumber()) continue;
            const QPointF moved = onImagePage(QPointF(x.getNumericValue(), y.getNumericValue()), mediaBox, rotation);
            // Written with up to four decimals, trailing zeros trimmed.
            list.setArrayItem(i, QPDFObjectHandle::newReal(moved.x(), 4, true));
            list.setArrayItem(i + 1, QPDFObjectHandle::newReal(moved.y(), 4, true));
        }
    };
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle annotation = annots.getArrayItem(i);
        if (!annotation.isDictionary()) continue;
        QPDFObjectHandle rect = annotation.getKey("/Rect");
        if (rect.isRectangle()) {
            const auto r = rect.getArrayAsRectangle();
            // Two opposite corners are moved, but after a turn they need not be the lower left and
            // upper right ones. In a 612 by 792 box turned by 90, (10, 20) and (110, 50) become
            // (20, 602) and (50, 502); the minima and maxima then give 20, 502, 50, 602.
            const QPointF a = onImagePage(QPointF(r.llx, r.lly), mediaBox, rotation);
            const QPointF b = onImagePage(QPointF(r.urx, r.ury), mediaBox, rotation);
            annotation.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                               std::min(a.x(), b.x()), std::min(a.y(), b.y()),
                                               std::max(a.x(), b.x()), std::max(a.y(), b.y()))));
        }
        // A key the annotation lacks comes back as a null object, which movePoints() ignores. The
        // ink list below is one level deeper: an array of such point lists.
        for (const char* key : {"/QuadPoints", "/Vertices", "/L", "/CL"}) movePoints(annotation.getKey(key));
        QPDFObjectHandle ink = annotation.getKey("/InkList");
        if (ink.isArray()) {
            for (int k = 0; k < ink.getArrayNItems(); ++k) movePoints(ink.getArrayItem(k));
        }
    }
}

}  // namespace

// The manager's state and the steps its public methods share. The manager holds it in a shared
// pointer, while commands on the undo stack hold weak ones, so a command that outlives the manager
// finds nothing to act on.
struct ZedodAZADocumentManager::Impl : std::enable_shared_from_this<Impl> {
    // Posted as the sender of the notifications; the manager sets it to its own address.
    const void* owner = nullptr;
    const std::string id = qpdfsupport::newPageId();

    // The model, guarded by `mutex`.
    mutable std::mutex mutex;
    // The object handles in `records` belong to this PDF, so adopt() replaces the two together.
    std::shared_ptr<QPDF> pdf;
    std::shared_ptr<const QByteArray> modelBytes;  // what `pdf` reads from
    std::shared_ptr<const QByteArray> committed;   // the bytes of the last read or commit, none while pending
    // In page order: a record's position is the page's index. syncPageTree() carries a new order
    // or a new set of records over to the PDF.
    std::vector<Record> records;
    bool pending = false;
    // The size in bytes of the last PDF read or committed; edits do not move it.
    std::int64_t reference = 0;
    // Goes up with each change and each adopted PDF. A cached byte count is valid while its stored
    // generation equals this one.
    std::uint64_t generation = 0;
    // Counts the changes that alter what the document shows or stores; /ModDate
    // moves only with them (a forced write of an unchanged meta is none).
    std::uint64_t modifications = 0;
    // The value of `modifications` at the last stamp(). When the two differ, the next stamp has a
    // change to date.
    std::uint64_t stampedModifications = 0;
    std::optional<std::pair<std::uint64_t, std::int64_t>> byteCountCache;
    std::unique_ptr<PageTextCheck> textCheck;  // of the last read

    mutable std::mutex snapshotMutex;
    // This first snapshot has no document, and metas() reads through that pointer. The constructor
    // therefore publishes a real one before anyone can ask.
    std::shared_ptr<const Snapshot> snapshot = std::make_shared<const Snapshot>();

    mutable std::mutex settingsMutex;
    std::weak_ptr<ZedodAZADocumentManagerDelegate> delegate;
    // Turns null by itself when the stack is destroyed, as the manager does not own it.
    QPointer<QUndoStack> undoStack;
    std::string producer;

    // A new manager holds an empty PDF with no pages. It is not pending but has no committed bytes
    // either, so a first commit() still writes the document.
    Impl() {
        pdf = std::make_shared<QPDF>();
        pdf->emptyPDF();
        publish();
    }

    // The lock covers just the copying of the pointer; the caller then reads the snapshot without
    // any lock and sees one consistent state.
    std::shared_ptr<const Snapshot> current() const {
        std::lock_guard lock(snapshotMutex);
        return snapshot;
    }

    std::string producerText() const {
        std::lock_guard lock(settingsMutex);
        return producer;
    }

    // --- under `mutex` ---

    void publish() {
        // The snapshot is built before snapshotMutex is taken, so readers wait just for the
        // exchange of the pointer. `committed` is null after a change, and the document made here
        // then has no bytes of its own.
        auto next = std::make_shared<Snapshot>();
        std::vector<std::shared_ptr<const ZedodAZAPage>> pages;
        std::vector<std::shared_ptr<const ZedodAZAPageMeta>> metas;
        pages.reserve(records.size());
        metas.reserve(records.size());
        for (const Record& record : records) {
            pages.push_back(record.page);
            metas.push_back(record.meta);
        }
        next->document = std::make_shared<const ZedodAZADocument>(std::move(pages), std::move(metas), committed);
        next->referenceByteCount = reference;
        next->pending = pending;
        std::lock_guard lock(snapshotMutex);
        snapshot = std::move(next);
    }

    // Comes after an edit to the records, still under the lock. The flags, the generation and the
    // dropped bytes must be in place before publish(), which copies them into the snapshot.
    void changed(bool modification = true) {
        if (modification) ++modifications;
        pending = true;
        committed.reset();
        ++generation;
        byteCountCache.reset();
        publish();
    }

    // True when the tree lists exactly the records already, flat and in order
    // (a file as read, mostly): it is then left as it is, and qpdf's page
    // list with it.
    bool pageTreeMatches(QPDFObjectHandle pages) {
        if (!pages.isDictionary() || !pages.isIndirect()) return false;
        // These keys on the root node would be inherited by pages that lack them. A tree with any
        // of them is rebuilt, and syncPageTree() removes them.
        for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
            if (pages.hasKey(key)) return false;
        }
        QPDFObjectHandle count = pages.getKey("/Count");
        QPDFObjectHandle kids = pages.getKey("/Kids");
        const auto size = static_cast<int>(records.size());
        if (!count.isInteger() || count.getIntValue() != size || !kids.isArray() || kids.getArrayNItems() != size) {
            return false;
        }
        // qpdf keeps a page list of its own beside the tree. It has to agree with the records as
        // well, or later page calls would work on an outdated list.
        const auto& cached = pdf->getAllPages();
        if (cached.size() != records.size()) return false;
        const QPDFObjGen tree = pages.getObjGen();
        for (int i = 0; i < size; ++i) {
            QPDFObjectHandle object = records[static_cast<std::size_t>(i)].object;
            QPDFObjectHandle listed = cached[static_cast<std::size_t>(i)];
            // Pages are compared by object and generation number, so this checks that they are the
            // same objects, not that they look alike. A direct object among the kids fails the
            // test and leads to a rebuild.
            const QPDFObjGen og = object.getObjGen();
            QPDFObjectHandle kid = kids.getArrayItem(i);
            if (!kid.isIndirect() || kid.getObjGen() != og || listed.getObjGen() != og) {
                return false;
            }
            QPDFObjectHandle parent = object.getKey("/Parent");
            if (!parent.isIndirect() || parent.getObjGen() != tree) return false;
        }
        return true;
    }

    // The page tree is kept flat: /Kids of the root /Pages in our order.
    void syncPageTree() {
        // Has to follow a change to the order or number of records, or to a record's object;
        // otherwise the written file would still list the former pages. When the tree already
        // matches, nothing is touched.
        QPDFObjectHandle root = pdf->getRoot();
        QPDFObjectHandle pages = root.getKey("/Pages");
        if (pageTreeMatches(pages)) return;
        if (!pages.isDictionary()) {
            pages = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
            pages.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
            root.replaceKey("/Pages", pages);
        }
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (Record& record : records) {
            kids.appendItem(record.object);
            // Inserted pages and replacements have to name this node as their parent too, since
            // the tree is linked in both directions.
            record.object.replaceKey("/Parent", pages);
        }
        pages.replaceKey("/Kids", kids);
        pages.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(records.size())));
        // adopt() has pushed inherited values down to the pages. Left here, they would also apply
        // to pages that came from other PDFs and lack such an entry.
        pages.removeKey("/Resources");
        pages.removeKey("/MediaBox");
        pages.removeKey("/CropBox");
        pages.removeKey("/Rotate");
        // qpdf does not notice direct edits of the kids array, so its own page list is refreshed
        // by hand.
        pdf->updateAllPagesCache();
    }

    // After a failed change: the page tree names exactly the records again.
    void resyncAfterFailure(std::unique_lock<std::mutex>& lock) {
        // A failure while the lock is not held came from preparing sources or encoding an image,
        // before that attempt touched the model. Another failure here is logged, so that the
        // caller can still return its own result.
        if (!lock.owns_lock()) return;
        try {
            syncPageTree();
        } catch (const std::exception& e) {
            kitLog().error(std::string("Cannot restore the page list: ") + e.what());
        }
    }

    void stamp() {
        // The last argument asks for a new modification date. With 3 changes and 2 stamped it is
        // true; a second stamp without a further change finds 3 and 3 and passes false, so
        // repeated exports do not move the date.
        qpdfsupport::stampInfo(*pdf, producerText(), modifications != stampedModifications);
        stampedModifications = modifications;
    }

    std::int64_t recordIndex(const std::string& pageId) const {
        // Searches the records and not the snapshot, so the caller must hold the model's lock and
        // sees edits that are not published yet.
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].meta->id == pageId) return static_cast<std::int64_t>(i);
        }
        return NotFound;
    }

    bool idInUse(const std::string& pageId) const { return recordIndex(pageId) != NotFound; }

    // Unique among the records alone. insert() gives out several ids before its pages become
    // records, and so checks those itself.
    std::string freshId() const {
        std::string candidate = qpdfsupport::newPageId();
        while (idInUse(candidate)) candidate = qpdfsupport::newPageId();
        return candidate;
    }

    // A new page object for the record's page as it is now in the model.
    void refreshPageObject(Record& record, const ZedodAZAPage::RenderSource& source, std::uint64_t identity) {
        // The meta is copied before it is changed, because published snapshots share the old one.
        // An image page keeps a copy of its annotations and no page object, while a PDF page keeps
        // the page itself. Callers pass a new identity when the page's look changes and the former
        // one when it stays.
        const bool imagePage = record.meta->image.has_value();
        record.page = qpdfsupport::makePageObject(record.object, source, record.meta->id, imagePage, identity);
        auto meta = std::make_shared<ZedodAZAPageMeta>(*record.meta);
        if (imagePage) {
            meta->page.reset();
            meta->annotations = record.page->annotations();
        } else {
            meta->page = record.page;
        }
        record.meta = std::move(meta);
    }

    // Makes the record's page render from a one-page PDF of its current model
    // content (after a hook changed it).
    void rebuildSource(Record& record) {
        // Rendering uses the bytes of the page's source, not the model, so a change made in the
        // model stays invisible until such bytes are written. No extra rotation is passed, as the
        // model's page already holds it.
        QPDF one;
        one.emptyPDF();
        qpdfsupport::copyPageObject(one, record.object, 0);
        auto bytes = std::make_shared<const QByteArray>(qpdfsupport::write(one, false));
        if (record.meta->image) {
            auto meta = std::make_shared<ZedodAZAPageMeta>(*record.meta);
            // The image must point at the new bytes before refreshPageObject() copies the meta;
            // otherwise it would still show the page as it was before the change.
            meta->image = meta->image->rebased(bytes, 0);
            record.meta = std::move(meta);
        }
        refreshPageObject(record, writtenSource(bytes), ZedodAZAPage::makeIdentity());
    }

    // Writes the record's meta into its page; runs the hook. True when the
    // hook changed the page's content.
    bool materialize(Record& record, MaterializeReason reason, bool runHook = true) {
        // The stored fields go in first, so the hook gets a page that already carries them. With
        // the reason Data the method returns false even when content changed: an export leaves the
        // record's page and meta as they are.
        qpdfsupport::writeStoredJson(*pdf, record.object, record.meta->toJson());
        bool contentChanged = false;
        if (runHook) {
            auto hook = currentHooks().materializePage;
            if (hook) {
                try {
                    // A hook that throws does not stop the writing. The page is logged and goes
                    // out with its meta but without what the hook would have reported as changed.
                    contentChanged = hook(*pdf, record.object, *record.meta, reason);
                } catch (const std::exception& e) {
                    kitLog().warning("Page " + record.meta->id + " could not be completed: " + e.what());
                }
            } else if (record.meta->foundPage && !record.meta->foundPage->words.empty()) {
                // Without a hook of its own the recognised text goes into the
                // page as its invisible layer, so that readers find it.
                std::string why;
                if (PDFTextLayer::apply(QPDFPageObjectHelper(record.object), *record.meta->foundPage, &why)) {
                    contentChanged = true;
                } else {
                    kitLog().warning("Page " + record.meta->id + " got no text layer: " + why);
                }
            }
            // The page's squeeze mode re-encodes its images; what was squeezed
            // for a mode is marked, so writing the meta again does not repeat it.
            try {
                if (PDFSqueezer::squeezePage(*pdf, record.object, record.meta->squeezeMode)) contentChanged = true;
            } catch (const std::exception& e) {
                kitLog().warning("Page " + record.meta->id + " could not be squeezed: " + e.what());
            }
        }
        // An export leaves the mark in place, so that a later commit still handles the page with
        // its own reason.
        if (reason != MaterializeReason::Data) record.metaDirty = false;
        if (contentChanged && reason != MaterializeReason::Data) {
            rebuildSource(record);
            return true;
        }
        return false;
    }

    // Puts the pages back at their indices (ascending).
    void restore(const std::vector<Memento>& mementos) {
        // Pages taken from the same PDF share one parsed source, so restoring many of them opens
        // it once.
        std::unordered_map<const QByteArray*, std::shared_ptr<QPDF>> sources;
        for (const Memento& memento : mementos) {
            const auto& source = memento.page->renderSource();
            auto& from = sources[source.pdf.get()];
            if (!from) from = qpdfsupport::openForCopy(source.pdf);
            Record record;
            record.object = qpdfsupport::copyPage(*pdf, *from, source.pageIndex, source.extraRotation);
            record.page = memento.page;
            record.meta = memento.meta;
            // The id may have been taken again while the page was out of the document. The page
            // then gets a new id, in both meta and page object, but keeps its identity because it
            // looks the same.
            if (idInUse(record.meta->id)) {
                auto meta = std::make_shared<ZedodAZAPageMeta>(*record.meta);
                meta->id = freshId();
                record.meta = meta;
                refreshPageObject(record, source, memento.page->identity());
            }
            // The page is copied from its source PDF, which need not hold the meta as it was at
            // the removal, so the meta has to be written again.
            record.metaDirty = true;
            const auto at = insertionIndex(memento.index, records.size());
            records.insert(records.begin() + at, std::move(record));
        }
        syncPageTree();
    }

    std::vector<Memento> takeOut(const std::vector<std::string>& ids) {
        // Compacts the list in one pass. For the ids of B and D in A B C D E, C moves to position
        // 1 and E to position 2, and the tail from 3 on is erased. Ids that are not found are
        // ignored, so the result may be empty.
        std::unordered_set<std::string> wanted(ids.begin(), ids.end());
        std::vector<Memento> taken;
        std::vector<QPDFObjectHandle> objects;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (wanted.count(records[i].meta->id)) {
                taken.push_back(Memento{records[i].meta, records[i].page, static_cast<std::int64_t>(i)});
                objects.push_back(records[i].object);
            } else {
                if (kept != i) records[kept] = std::move(records[i]);
                ++kept;
            }
        }
        if (taken.empty()) return taken;
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
        // qpdf takes single pages out of its flat tree in place, cheaper than
        // rebuilding the tree for each page a user deletes.
        try {
            for (QPDFObjectHandle& object : objects) pdf->removePage(object);
        } catch (const std::exception&) {
            // Some pages may be gone from qpdf's tree and others not when this fails; rebuilding
            // from the records settles both cases.
            syncPageTree();
        }
        return taken;
    }

    bool rotateRecord(std::size_t index, bool left) {
        Record& record = records[index];
        // The page is turned twice over: in the model for writing, and in the render source for
        // showing, since the source's bytes stay as they are. From 0, two right turns bring
        // extraRotation to 90 and then 180. Missing one of the two would make the shown page and
        // the written file differ.
        QPDFPageObjectHelper(record.object).rotatePage(left ? -90 : 90, true);
        ZedodAZAPage::RenderSource source = record.page->renderSource();
        source.extraRotation = qpdfsupport::normalizedRotation(source.extraRotation + (left ? -90 : 90));
        refreshPageObject(record, source, ZedodAZAPage::makeIdentity());
        return true;
    }

    // The given order may be older than the page list. With pages A B C D and the order C X A, the
    // unknown X is skipped, C and A come first, and B and D follow in their present order.
    bool applyOrder(const std::vector<std::string>& ids) {
        std::unordered_map<std::string, Record> byId;
        for (Record& record : records) byId.emplace(record.meta->id, record);
        std::vector<Record> ordered;
        for (const std::string& pageId : ids) {
            auto it = byId.find(pageId);
            if (it == byId.end()) continue;
            ordered.push_back(it->second);
            // Taken out once placed, so that an id named twice gives one page, and so that the map
            // ends up holding just the pages the order left out.
            byId.erase(it);
        }
        for (Record& record : records) {  // pages the order does not name keep their place at the end
            if (byId.count(record.meta->id)) ordered.push_back(record);
        }
        records = std::move(ordered);
        syncPageTree();
        return true;
    }

    std::vector<std::string> orderOfIds() const {
        std::vector<std::string> ids;
        ids.reserve(records.size());
        for (const Record& record : records) ids.push_back(record.meta->id);
        return ids;
    }

    // Replaces the model by the complete PDF `bytes` (already opened as `opened`).
    // `texts` holds what is known of whether the pages show text.
    void adopt(std::shared_ptr<const QByteArray> bytes, std::shared_ptr<QPDF> opened,
               const std::vector<Record>* previous, PageTextCheck* texts = nullptr) {
        // Must come before syncPageTree(), which strips the inheritable keys from the root: pages
        // relying on them would lose their size, rotation or resources.
        opened->pushInheritedAttributesToPage();
        const auto& pages = opened->getAllPages();
        std::vector<Record> next;
        next.reserve(pages.size());
        std::unordered_set<std::string> ids;
        // Committed bytes are qpdf's own: all pages render through one renderer
        // on them. Bytes as read never reach QtPdf; those pages use pdfData().
        auto renderer = previous != nullptr ? PDFRenderHandle::make(bytes, false) : nullptr;
        auto copySource = std::make_shared<PageCopySource>(bytes);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ZedodAZAPage::RenderSource source{bytes, static_cast<int>(i), 0, renderer, copySource};
            Record record;
            record.object = pages[i];
            if (previous != nullptr && i < previous->size()) {
                // A commit: the same pages, read back from the written bytes.
                const Record& before = (*previous)[i];
                // The meta in memory is carried over and not parsed again from the written page.
                // Pages are matched by position, which holds because the bytes were written from
                // these very records.
                record.meta = before.meta;
                if (before.meta->image) {
                    auto meta = std::make_shared<ZedodAZAPageMeta>(*before.meta);
                    // The image is read from the committed bytes from now on, so the meta does not
                    // hold on to the earlier ones.
                    meta->image = meta->image->rebased(bytes, static_cast<int>(i));
                    record.meta = std::move(meta);
                }
                const bool imagePage = record.meta->image.has_value();
                // The identity stays, since writing and reading back does not change how the page
                // looks.
                record.page = qpdfsupport::makePageObject(record.object, source, record.meta->id, imagePage,
                                                          before.page->identity());
                if (!imagePage) {
                    auto meta = std::make_shared<ZedodAZAPageMeta>(*record.meta);
                    meta->page = record.page;
                    record.meta = std::move(meta);
                }
            } else {
                auto read = qpdfsupport::readPage(record.object, source, true, ZedodAZAPage::makeIdentity(), texts);
                // Two pages of a file can carry the same id, for instance after a page was
                // duplicated elsewhere. The second one is read again with the flag off and keeps
                // the identity it just got, as ids have to tell the records apart.
                if (!ids.insert(read.meta.id).second) {
                    read = qpdfsupport::readPage(record.object, source, false, read.page->identity(), texts);
                    ids.insert(read.meta.id);
                }
                record.page = read.page;
                // A page whose stored meta was not used gets its meta written with the next export
                // or commit.
                record.metaDirty = !read.storedMetaUsed;
                record.meta = std::make_shared<const ZedodAZAPageMeta>(std::move(read.meta));
            }
            next.push_back(std::move(record));
        }
        // The model is replaced after the loop over the pages, so an error while reading one of
        // them leaves the former document in place.
        pdf = std::move(opened);
        modelBytes = bytes;
        committed = bytes;
        records = std::move(next);
        syncPageTree();
        pending = false;
        reference = bytes->size();
        ++generation;
        // The size is known from the bytes themselves, which saves writing the PDF again for the
        // next byte count.
        byteCountCache = std::make_pair(generation, static_cast<std::int64_t>(bytes->size()));
        publish();
    }

    // --- outside `mutex` ---

    // The byte count: computed on demand, once per change. Once it has been
    // asked for, a worker computes it again after each burst of changes (when
    // 0.2 s pass without another), so the main thread finds it ready.
    std::int64_t countBytes() {
        try {
            std::lock_guard lock(mutex);
            if (byteCountCache && byteCountCache->first == generation) return byteCountCache->second;
            for (Record& record : records) {
                // No hook, text layer or squeezing runs here, so the count stays cheaper and
                // describes the pages as they stand. The reason Data keeps them marked for the
                // real write.
                if (record.metaDirty) materialize(record, MaterializeReason::Data, false);
            }
            // The document's information is part of the file and so of its size.
            stamp();
            const auto count = static_cast<std::int64_t>(qpdfsupport::write(*pdf, false).size());
            byteCountCache = std::make_pair(generation, count);
            return count;
        } catch (const std::exception& e) {
            kitLog().warning(std::string("Cannot compute the PDF size: ") + e.what());
            // Zero is returned but not cached, so the next call tries again.
            return 0;
        }
    }

    // Guards the flags below and the start of the worker. It is not held during a count, which
    // takes the model's lock instead.
    std::mutex countMutex;
    std::condition_variable countWake;
    std::thread countThread;
    // Set by the first request for a size and not reset. Until then requestCount() does nothing,
    // so a manager that is not asked for its size spends no work on it.
    bool counting = false;
    bool countRequested = false;
    bool countStop = false;

    void startCounting() {
        std::lock_guard lock(countMutex);
        // At most one worker is started, and none once stopping has begun, since nobody would join
        // it.
        if (counting || countStop) return;
        counting = true;
        countThread = std::thread([this] { countLoop(); });
    }

    void requestCount() {
        {
            std::lock_guard lock(countMutex);
            if (!counting) return;
            countRequested = true;
        }
        countWake.notify_all();
    }

    void countLoop() {
        std::unique_lock lock(countMutex);
        while (!countStop) {
            // The condition also covers a request that came in while a count was running: its flag
            // is still set, so the wait ends at once.
            countWake.wait(lock, [this] { return countStop || countRequested; });
            // Wait for the burst to end.
            while (!countStop && countRequested) {
                countRequested = false;
                // Each further request restarts the pause. With requests at 0, 100 and 250 ms the
                // pause runs out at 450 ms, and one count covers all three.
                countWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return countStop || countRequested; });
            }
            if (countStop) break;
            // Counting writes the whole PDF. With the lock released, an edit can leave its request
            // without waiting for that.
            lock.unlock();
            countBytes();
            lock.lock();
        }
    }

    void stopCounting() {
        {
            // The lock is dropped before joining, because the worker needs it to wake up and see
            // the flag.
            std::lock_guard lock(countMutex);
            countStop = true;
        }
        countWake.notify_all();
        // The worker uses this object through a plain pointer, and destroying a thread that is
        // still joinable ends the program, so it has to finish first.
        if (countThread.joinable()) countThread.join();
    }

    // Called after the model's lock is released, so that an observer can call the manager back
    // without blocking on it. A content change also counts as a change of the bytes, and is posted
    // before it.
    void announce(Changes changes) {
        if (changes.bytes || changes.content) requestCount();
        auto& center = platform::NotificationCenter::defaultCenter();
        if (changes.content) center.post(PDFDocumentContentChanged, owner);
        if (changes.bytes || changes.content) center.post(PDFDocumentBytesChanged, owner);
        if (changes.content) {
            std::weak_ptr<ZedodAZADocumentManagerDelegate> target;
            {
                std::lock_guard lock(settingsMutex);
                target = delegate;
            }
            // The delegate is told on the main queue, whichever thread made the edit. It is held
            // weakly until then, so one that is gone by that time is skipped.
            platform::MainQueue::async([target] {
                if (auto alive = target.lock()) alive->managerDidChangeDocument();
            });
        }
    }

    void registerUndo(QString title, std::function<void(Impl&)> undo, std::function<void(Impl&)> redo);
};

namespace {

// One page change on the undo stack. Pushing runs redo() once: the change is
// already made by then, so that first call does nothing.
class PageChangeCommand : public QUndoCommand {
public:
    // The stack owns its commands and may outlive the manager. The weak pointer lets such leftover
    // commands do nothing.
    PageChangeCommand(const QString& title, std::weak_ptr<ZedodAZADocumentManager::Impl> impl,
                      std::function<void(ZedodAZADocumentManager::Impl&)> undo,
                      std::function<void(ZedodAZADocumentManager::Impl&)> redo)
        : QUndoCommand(title), impl_(std::move(impl)), undo_(std::move(undo)), redo_(std::move(redo)) {}

    void undo() override {
        if (auto impl = impl_.lock()) undo_(*impl);
    }
    void redo() override {
        // Clears the mark, so that a later redo really repeats the change.
        if (pushed_) {
            pushed_ = false;
            return;
        }
        if (auto impl = impl_.lock()) redo_(*impl);
    }

private:
    std::weak_ptr<ZedodAZADocumentManager::Impl> impl_;
    std::function<void(ZedodAZADocumentManager::Impl&)> undo_;
    std::function<void(ZedodAZADocumentManager::Impl&)> redo_;
    bool pushed_ = true;
};

}  // namespace

void ZedodAZADocumentManager::Impl::registerUndo(QString title, std::function<void(Impl&)> undo,
                                                 std::function<void(Impl&)> redo) {
    // Copied under the lock, as the stack can be set from elsewhere meanwhile. Without a stack the
    // change stands but cannot be undone.
    QPointer<QUndoStack> stack;
    {
        std::lock_guard lock(settingsMutex);
        stack = undoStack;
    }
    if (stack.isNull()) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    platform::MainQueue::async([stack, weak, title, undo = std::move(undo), redo = std::move(redo)]() mutable {
        // The stack may have been destroyed between the edit and this call on the main queue, so
        // it is tested again.
        if (stack.isNull()) return;
        stack->push(new PageChangeCommand(title, weak, std::move(undo), std::move(redo)));
    });
}

namespace {

// Undo and redo of the page changes: they act on page ids, so they stay right
// when other pages were added or removed meanwhile.
void undoableRemove(ZedodAZADocumentManager::Impl& impl, const std::vector<std::string>& ids,
                    const std::shared_ptr<std::vector<Memento>>& store) {
    // `store` is shared by the undo and redo closures of one command: this function fills it and
    // undoableRestore() reads it. The page is kept there with the meta it has now, so changes made
    // since it was added survive the round trip.
    Changes changes;
    try {
        std::lock_guard lock(impl.mutex);
        *store = impl.takeOut(ids);
        // The pages may have been removed in another way already; then no new snapshot is
        // published and nothing is posted.
        if (!store->empty()) {
            impl.changed();
            changes.content = true;
        }
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot undo page change: ") + e.what());
    }
    impl.announce(changes);
}

void undoableRestore(ZedodAZADocumentManager::Impl& impl, const std::shared_ptr<std::vector<Memento>>& store) {
    Changes changes;
    try {
        std::lock_guard lock(impl.mutex);
        // The store is empty when the matching removal found no page. It is not cleared after use;
        // the next removal overwrites it.
        if (!store->empty()) {
            impl.restore(*store);
            impl.changed();
            changes.content = true;
        }
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot undo page change: ") + e.what());
    }
    impl.announce(changes);
}

// Looks the page up by id, as its position may have changed since the command was made. A page
// that no longer exists is passed over.
void undoableRotate(ZedodAZADocumentManager::Impl& impl, const std::string& pageId, bool left) {
    Changes changes;
    try {
        std::lock_guard lock(impl.mutex);
        const auto index = impl.recordIndex(pageId);
        if (index != NotFound) {
            impl.rotateRecord(static_cast<std::size_t>(index), left);
            impl.changed();
            changes.content = true;
        }
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot undo page change: ") + e.what());
    }
    impl.announce(changes);
}

void undoableOrder(ZedodAZADocumentManager::Impl& impl, const std::vector<std::string>& ids) {
    Changes changes;
    try {
        std::lock_guard lock(impl.mutex);
        // Nothing is published when the order is already the wanted one. Going back to A B C after
        // B was deleted and D added gives A C D, because applyOrder() skips lost ids and puts
        // unnamed pages at the end.
        if (impl.orderOfIds() != ids) {
            impl.applyOrder(ids);
            impl.changed();
            changes.content = true;
        }
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot undo page change: ") + e.what());
    }
    impl.announce(changes);
}

}  // namespace

// ---------------------------------------------------------------------------

ZedodAZADocumentManager::ZedodAZADocumentManager() : impl_(std::make_shared<Impl>()) { impl_->owner = this; }

// Joins the counting worker while the state it uses still exists.
ZedodAZADocumentManager::~ZedodAZADocumentManager() { impl_->stopCounting(); }

// Applies to all managers in the process, from the next time one of them fetches the hooks; a hook
// already running is not affected.
void ZedodAZADocumentManager::setHooks(Hooks hooks) {
    std::lock_guard lock(hooksMutex());
    storedHooks() = std::move(hooks);
}

// The returned document stays as it is when the manager changes later; call again for the new
// state.
std::shared_ptr<const ZedodAZADocument> ZedodAZADocumentManager::document() const {
    return impl_->current()->document;
}

// Copies the metas of one snapshot, so the list is consistent even while another thread edits, and
// changing it has no effect on the document.
std::vector<ZedodAZAPageMeta> ZedodAZADocumentManager::pageMetas() const {
    auto snapshot = impl_->current();
    std::vector<ZedodAZAPageMeta> list;
    list.reserve(snapshot->metas().size());
    for (const auto& meta : snapshot->metas()) list.push_back(*meta);
    return list;
}

// The first call also starts the worker that counts ahead after later changes. The call itself may
// have to write the whole PDF, and it waits for a running edit to release the model.
std::int64_t ZedodAZADocumentManager::byteCount() const {
    impl_->startCounting();
    return impl_->countBytes();
}

std::int64_t ZedodAZADocumentManager::referenceByteCount() const { return impl_->current()->referenceByteCount; }

bool ZedodAZADocumentManager::hasPendingChanges() const { return impl_->current()->pending; }

const std::string& ZedodAZADocumentManager::id() const { return impl_->id; }

void ZedodAZADocumentManager::setDelegate(std::weak_ptr<ZedodAZADocumentManagerDelegate> delegate) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->delegate = std::move(delegate);
}

// The manager does not take ownership. A null pointer turns the recording of further commands off.
void ZedodAZADocumentManager::setUndoManager(QUndoStack* undoManager) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->undoStack = undoManager;
}

// Takes effect with the next stamp; setting it does not mark the document as changed.
void ZedodAZADocumentManager::setProducer(std::string producer) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->producer = std::move(producer);
}

bool ZedodAZADocumentManager::read(const std::filesystem::path& url) {
    QFile file(QString::fromStdString(url.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        kitLog().warning("Cannot read PDF file " + url.string() + ": " + file.errorString().toStdString());
        return false;
    }
    return read(file.readAll());
}

// Replaces the whole document. Everything up to the adoption runs without the model's lock, so the
// former document stays usable while the new one is parsed, and it remains in place when the data
// cannot be opened.
bool ZedodAZADocumentManager::read(const QByteArray& data) {
    auto bytes = std::make_shared<const QByteArray>(data);
    // Whether the pages show text is worked out meanwhile, on workers.
    auto texts = std::make_unique<PageTextCheck>(bytes);
    qpdfsupport::Opened opened = qpdfsupport::open(bytes, "document");
    if (!opened.pdf) {
        kitLog().warning("Cannot open PDF document: " + opened.error);
        return false;
    }
    if (opened.repaired) {
        kitLog().warning("PDF document was repaired when opened: " + opened.firstWarning);
        // The workers were given the bytes as read, which a repaired model need not match.
        texts->distrust();
    }
    try {
        std::lock_guard lock(impl_->mutex);
        // The null list of earlier records marks this as a fresh read: metas come from the pages,
        // and no shared renderer is made.
        impl_->adopt(bytes, opened.pdf, nullptr, texts.get());
        // The workers are done or stop at their next page; they are joined
        // with the next read or the manager, not while the user waits.
        texts->stop();
        impl_->textCheck = std::move(texts);
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot open PDF document: ") + e.what());
        return false;
    }
    impl_->announce(Changes{true, true});
    return true;
}

// Exports the current state without committing it: the pending flag, the reference size and the
// snapshot stay as they are. Returns nothing when writing or converting fails.
std::optional<QByteArray> ZedodAZADocumentManager::data(const QVariantMap& options) const {
    const bool linearize = truthy(options, SaveAsPDFLinearized);
    const bool pdfa = truthy(options, SaveAsPDFA);
    QByteArray bytes;
    try {
        // The lock ends with this block, so a slow PDF/A conversion works on finished bytes while
        // the document can be edited.
        std::lock_guard lock(impl_->mutex);
        for (Record& record : impl_->records) {
            if (record.metaDirty) impl_->materialize(record, MaterializeReason::Data);
        }
        impl_->stamp();
        // Linearizing is put off when PDF/A is wanted, because the converter writes a new file and
        // the layout would be lost; it is then done on the converter's output.
        bytes = qpdfsupport::write(*impl_->pdf, linearize && !pdfa);
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot write PDF document: ") + e.what());
        return std::nullopt;
    }
    if (!pdfa) return bytes;

    // PDF/A through Ghostscript, unless a hook puts another converter in place.
    auto convert = currentHooks().convertToPDFA;
    if (!convert) {
        convert = [](const QByteArray& pdf) -> std::optional<QByteArray> {
            auto converted = PDFAConverter::convert(std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
            if (!converted) return std::nullopt;
            return QByteArray(converted->data(), static_cast<qsizetype>(converted->size()));
        };
    }
    std::optional<QByteArray> converted;
    try {
        converted = convert(bytes);
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot write PDF/A: ") + e.what());
        return std::nullopt;
    }
    // A failed conversion is not replaced by the plain PDF, so the caller cannot mistake one for
    // the other.
    if (!converted) return std::nullopt;
    if (!linearize) return converted;
    try {
        auto convertedBytes = std::make_shared<const QByteArray>(*converted);
        qpdfsupport::Opened opened = qpdfsupport::open(convertedBytes, "PDF/A output");
        if (!opened.pdf) throw std::runtime_error(opened.error);
        return qpdfsupport::write(*opened.pdf, true);
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot linearize PDF/A output: ") + e.what());
        return std::nullopt;
    }
}

bool ZedodAZADocumentManager::commit() {
    Changes changes;
    try {
        std::lock_guard lock(impl_->mutex);
        // Nothing to do when the last bytes still stand; this returns success without any
        // notification. A manager that has read nothing has no bytes and goes on.
        if (!impl_->pending && impl_->committed) return true;
        for (Record& record : impl_->records) {
            if (record.metaDirty && impl_->materialize(record, MaterializeReason::Commit)) changes.content = true;
        }
        impl_->stamp();
        auto bytes = std::make_shared<const QByteArray>(qpdfsupport::write(*impl_->pdf, false));
        // The written bytes are opened before they replace anything. If they do not read back, the
        // model in use stays and the commit fails.
        qpdfsupport::Opened opened = qpdfsupport::open(bytes, "committed document");
        if (!opened.pdf) throw std::runtime_error("the written document does not read back: " + opened.error);
        // A copy, since adopt() reads the earlier records by position while it builds the list
        // that takes their place.
        const std::vector<Record> previous = impl_->records;
        impl_->adopt(bytes, opened.pdf, &previous);
        changes.bytes = true;
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot commit PDF document: ") + e.what());
        impl_->announce(changes);
        return false;
    }
    impl_->announce(changes);
    return true;
}

std::optional<ZedodAZAPageMeta> ZedodAZADocumentManager::meta(std::int64_t pageAt) const {
    auto snapshot = impl_->current();
    // A negative or too large index gives no meta. Size and entry come from the same snapshot, so
    // an edit in between cannot make the index invalid.
    if (pageAt < 0 || pageAt >= static_cast<std::int64_t>(snapshot->metas().size())) return std::nullopt;
    return *snapshot->metas()[static_cast<std::size_t>(pageAt)];
}

std::optional<ZedodAZAPageMeta> ZedodAZADocumentManager::meta(const std::string& id) const {
    auto snapshot = impl_->current();
    const auto index = snapshot->indexOf(id);
    if (index == NotFound) return std::nullopt;
    return *snapshot->metas()[static_cast<std::size_t>(index)];
}

std::int64_t ZedodAZADocumentManager::pageIndex(const std::string& id) const {
    auto snapshot = impl_->current();
    // The answer holds for the snapshot just read; a later insertion or move can shift the page,
    // which is why undo works with ids.
    return snapshot->indexOf(id);
}

// Copies the pages of another document in and returns their new ids in page order, or an empty
// list when there are no pages or the insertion fails.
std::vector<std::string> ZedodAZADocumentManager::insert(const ZedodAZADocument& pdf, std::int64_t at) {
    std::vector<std::string> ids;
    if (pdf.pageCount() == 0) return ids;
    const bool sidecar = pdf.importAttributes().value(QStringLiteral("sidecar")).toBool();
    Changes changes;
    std::int64_t firstIndex = 0;
    std::unique_lock lock(impl_->mutex, std::defer_lock);
    try {
        // Parse the sources before taking the lock; copying is done under it.
        std::unordered_map<const QByteArray*, std::shared_ptr<QPDF>> sources;
        for (const auto& page : pdf.pages()) {
            auto& from = sources[page->renderSource().pdf.get()];
            if (!from) from = qpdfsupport::openForCopy(page->renderSource().pdf);
        }
        lock.lock();
        std::vector<Record> added;
        for (int i = 0; i < pdf.pageCount(); ++i) {
            const auto& page = pdf.pages()[static_cast<std::size_t>(i)];
            const auto& source = page->renderSource();
            Record record;
            record.object = qpdfsupport::copyPage(*impl_->pdf, *sources[source.pdf.get()], source.pageIndex,
                                                  source.extraRotation);
            // A copy, so that the new id and flag do not reach the document the pages come from.
            auto meta = std::make_shared<ZedodAZAPageMeta>(*pdf.sharedMetas()[static_cast<std::size_t>(i)]);
            // freshId() looks at the records alone, and the pages added by this call are not among
            // them yet.
            do {
                meta->id = impl_->freshId();
            } while (std::any_of(added.begin(), added.end(), [&](const Record& r) { return r.meta->id == meta->id; }));
            if (sidecar) meta->pageFlag = false;
            record.meta = meta;
            record.metaDirty = true;
            // The new page still renders from the bytes of the PDF it came from, which the source
            // keeps alive, but gets its own identity as a separate page.
            impl_->refreshPageObject(record, source, ZedodAZAPage::makeIdentity());
            ids.push_back(record.meta->id);
            added.push_back(std::move(record));
        }
        // Worked out now, under the lock and after the copying, because the number of pages may
        // have changed since the call began.
        firstIndex = insertionIndex(at, impl_->records.size());
        // The records go in together once every page has been copied, so a failing copy leaves the
        // list as it was.
        impl_->records.insert(impl_->records.begin() + firstIndex, added.begin(), added.end());
        impl_->syncPageTree();
        impl_->changed();
        changes.content = true;
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot insert PDF pages: ") + e.what());
        impl_->resyncAfterFailure(lock);
        ids.clear();
        return ids;
    }
    lock.unlock();
    impl_->announce(changes);
    // Empty for now: undoing the insertion fills it with the removed pages, and redoing puts them
    // back from it.
    auto store = std::make_shared<std::vector<Memento>>();
    impl_->registerUndo(
        QStringLiteral("Add Pages"), [ids, store](Impl& impl) { undoableRemove(impl, ids, store); },
        [store](Impl& impl) { undoableRestore(impl, store); });
    return ids;
}

std::optional<std::string> ZedodAZADocumentManager::insert(const ZedodAZAPageImage& image, std::int64_t at,
                                                           ZedodAZAPageMeta meta) {
    std::string pageId;
    std::unique_lock lock(impl_->mutex, std::defer_lock);
    try {
        const QImage picture = image.image();
        if (picture.isNull()) throw std::runtime_error("the image cannot be decoded");
        // The given page size counts when both its sides are positive; otherwise the image's own
        // size in points is used.
        const QSizeF points = meta.size && meta.size->width() > 0 && meta.size->height() > 0 ? *meta.size
                                                                                          : image.pointSize();
        // Encoding the picture and parsing the result happen before the lock is taken, so other
        // threads can use the model meanwhile.
        auto bytes = std::make_shared<const QByteArray>(qpdfsupport::makeImagePagePDF(picture, points));
        auto from = qpdfsupport::openForCopy(bytes);

        lock.lock();
        Record record;
        record.object = qpdfsupport::copyPage(*impl_->pdf, *from, 0, 0);
        auto stored = std::make_shared<ZedodAZAPageMeta>(std::move(meta));
        stored->id = impl_->freshId();
        stored->size = points;
        // From here on the image is read from the written page and not from the caller's object,
        // so page and meta share the same bytes.
        stored->image = ZedodAZAPageImage::fromPDFPage(bytes, 0, picture.size(), image.dpi());
        record.meta = stored;
        record.metaDirty = true;
        // record.meta must already hold the image, as that is how refreshPageObject() tells an
        // image page from a PDF page.
        impl_->refreshPageObject(record, writtenSource(bytes), ZedodAZAPage::makeIdentity());
        pageId = record.meta->id;
        impl_->records.insert(impl_->records.begin() + insertionIndex(at, impl_->records.size()), std::move(record));
        impl_->syncPageTree();
        impl_->changed();
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot insert image page: ") + e.what());
        impl_->resyncAfterFailure(lock);
        return std::nullopt;
    }
    lock.unlock();
    impl_->announce(Changes{true, true});
    auto store = std::make_shared<std::vector<Memento>>();
    std::vector<std::string> ids{pageId};
    impl_->registerUndo(
        QStringLiteral("Add Image"), [ids, store](Impl& impl) { undoableRemove(impl, ids, store); },
        [store](Impl& impl) { undoableRestore(impl, store); });
    return pageId;
}

bool ZedodAZADocumentManager::deletePage(std::int64_t pageAt) {
    std::string pageId;
    auto store = std::make_shared<std::vector<Memento>>();
    try {
        std::lock_guard lock(impl_->mutex);
        // Tested under the lock, since the number of pages could change between a check outside
        // and the removal.
        if (pageAt < 0 || pageAt >= static_cast<std::int64_t>(impl_->records.size())) return false;
        // The id is noted because by the time of a redo the page may be at another index.
        pageId = impl_->records[static_cast<std::size_t>(pageAt)].meta->id;
        *store = impl_->takeOut({pageId});
        impl_->changed();
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot delete page: ") + e.what());
        return false;
    }
    impl_->announce(Changes{true, true});
    std::vector<std::string> ids{pageId};
    // The mirror image of an insertion: the store is already filled, so undo restores from it and
    // redo removes again and refills it.
    impl_->registerUndo(
        QStringLiteral("Delete Page"), [store](Impl& impl) { undoableRestore(impl, store); },
        [ids, store](Impl& impl) { undoableRemove(impl, ids, store); });
    return true;
}

bool ZedodAZADocumentManager::rotate(std::int64_t pageAt, bool left) {
    std::string pageId;
    try {
        std::lock_guard lock(impl_->mutex);
        if (pageAt < 0 || pageAt >= static_cast<std::int64_t>(impl_->records.size())) return false;
        pageId = impl_->records[static_cast<std::size_t>(pageAt)].meta->id;
        impl_->rotateRecord(static_cast<std::size_t>(pageAt), left);
        impl_->changed();
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot rotate page: ") + e.what());
        return false;
    }
    impl_->announce(Changes{true, true});
    // The opposite turn undoes this one, so no copy of the page is needed.
    impl_->registerUndo(
        left ? QStringLiteral("Rotate Left") : QStringLiteral("Rotate Right"),
        [pageId, left](Impl& impl) { undoableRotate(impl, pageId, !left); },
        [pageId, left](Impl& impl) { undoableRotate(impl, pageId, left); });
    return true;
}

// `to` is a position in the list before the move, and the pages keep the order given in `pagesAt`.
// Moving 3 and 0 to 2 in A B C D E gives B D A C E.
bool ZedodAZADocumentManager::move(const std::vector<std::int64_t>& pagesAt, std::int64_t to) {
    std::vector<std::string> before;
    std::vector<std::string> after;
    try {
        std::lock_guard lock(impl_->mutex);
        const auto count = static_cast<std::int64_t>(impl_->records.size());
        if (to < 0 || to > count) return false;
        std::vector<std::size_t> moving;
        std::vector<bool> taken(impl_->records.size(), false);
        for (std::int64_t index : pagesAt) {
            // Indices outside the list and repeated ones are skipped, as a page placed twice would
            // stand in two records. If none remains, the move fails.
            if (index < 0 || index >= count || taken[static_cast<std::size_t>(index)]) continue;
            taken[static_cast<std::size_t>(index)] = true;
            moving.push_back(static_cast<std::size_t>(index));
        }
        if (moving.empty()) return false;
        std::vector<Record> ordered;
        ordered.reserve(impl_->records.size());
        auto placeMoving = [&] {
            for (std::size_t index : moving) ordered.push_back(impl_->records[index]);
        };
        for (std::size_t i = 0; i < impl_->records.size(); ++i) {
            // Tested before the page at `to` itself, which may be one of those moving; the group
            // still lands at that place.
            if (static_cast<std::int64_t>(i) == to) placeMoving();
            if (!taken[i]) ordered.push_back(impl_->records[i]);
        }
        // The loop ends before this position, so moving to the very end needs its own step.
        if (to == count) placeMoving();
        before = impl_->orderOfIds();
        impl_->records = std::move(ordered);
        after = impl_->orderOfIds();
        // The pages were already there. This counts as success, but publishes nothing and leaves
        // no step on the undo stack.
        if (after == before) return true;
        impl_->syncPageTree();
        impl_->changed();
    } catch (const std::exception& e) {
        kitLog().warning(std::string("Cannot move pages: ") + e.what());
        return false;
    }
    impl_->announce(Changes{true, true});
    impl_->registerUndo(
        QStringLiteral("Move Pages"), [before](Impl& impl) { undoableOrder(impl, before); },
        [after](Impl& impl) { undoableOrder(impl, after); });
    return true;
}

bool ZedodAZADocumentManager::updateMeta(const ZedodAZAPageMeta& meta, bool force) {
    // The stored fields and the image of the given meta replace the page's.
    return modifyMeta(
        meta.id,
        [&meta](ZedodAZAPageMeta& current, const ZedodAZAPage&) {
            current.pageFlag = meta.pageFlag;
            current.size = meta.size;
            current.squeezeMode = meta.squeezeMode;
            current.foundPage = meta.foundPage;
            // A missing or null image means that the page keeps what it has; an image cannot be
            // removed this way.
            if (meta.image && !meta.image->isNull()) current.image = meta.image;
            return true;
        },
        force);
}

// Applies `change` to a copy of the page's meta and stores the result. `change` may run several
// times for one call, each time on the meta as it then stands, so it must give the same outcome
// when repeated. Returning false from it cancels the update.
bool ZedodAZADocumentManager::modifyMeta(const std::string& id, const MetaChange& change, bool force) {
    // A new page image is encoded outside the lock; the change is then applied
    // again to the meta as it stands and the encoding used when that still
    // sets the same image.
    struct Encoded {
        ZedodAZAPageImage image;
        QSizeF points;
        QSize pixels;
        std::shared_ptr<const QByteArray> bytes;
        std::shared_ptr<QPDF> source;
    };
    std::optional<Encoded> encoded;
    Changes changes;
    std::unique_lock lock(impl_->mutex, std::defer_lock);
    try {
        for (int attempt = 0;; ++attempt) {
            lock.lock();
            const auto index = impl_->recordIndex(id);
            if (index == NotFound) return false;
            Record& record = impl_->records[static_cast<std::size_t>(index)];
            const ZedodAZAPageMeta& stored = *record.meta;
            ZedodAZAPageMeta wanted = stored;
            if (!change(wanted, *record.page)) return false;
            // An image equal to the stored one is not new, so that changing just a field does not
            // encode the page again.
            const bool newImage = wanted.image && !wanted.image->isNull() &&
                                  !(stored.image && stored.image->isSameImage(*wanted.image));
            QSizeF points;
            if (newImage) {
                points = wanted.size && wanted.size->width() > 0 && wanted.size->height() > 0
                             ? *wanted.size
                             : wanted.image->pointSize();
            }
            // The kept encoding fits when both the image and the page size are still the ones
            // asked for; a different size needs a new page.
            if (newImage && !(encoded && encoded->image.isSameImage(*wanted.image) && encoded->points == points)) {
                // Passes 0, 1 and 2 may each encode. If the fourth pass still finds another image
                // or size, the update gives up, so that steady edits elsewhere cannot keep it
                // looping.
                if (attempt >= 3) throw std::runtime_error("the page changed while its image was encoded");
                // `record` and `stored` must not be used past this point, as another thread may
                // now change the list. `wanted` is a copy of its own, and the next pass looks the
                // page up again.
                lock.unlock();
                const QImage picture = wanted.image->image();
                if (picture.isNull()) throw std::runtime_error("the page image cannot be decoded");
                Encoded next{*wanted.image, points, picture.size(), nullptr, nullptr};
                next.bytes = std::make_shared<const QByteArray>(qpdfsupport::makeImagePagePDF(picture, points));
                next.source = qpdfsupport::openForCopy(next.bytes);
                encoded = std::move(next);
                continue;
            }

            const bool fieldsDiffer = stored.pageFlag != wanted.pageFlag || stored.size != wanted.size ||
                                      stored.squeezeMode != wanted.squeezeMode || stored.foundPage != wanted.foundPage;
            // Nothing to store: this reports success without a new snapshot or a notification.
            if (!fieldsDiffer && !newImage && !force) return true;

            // Just the fields compared above and the image are taken over. Other changes made to
            // `wanted`, such as to its id, are dropped, so the id stays unique among the records.
            auto next = std::make_shared<ZedodAZAPageMeta>(stored);
            next->pageFlag = wanted.pageFlag;
            next->size = wanted.size;
            next->squeezeMode = wanted.squeezeMode;
            next->foundPage = wanted.foundPage;
            if (newImage) {
                // The page becomes an image page: the image drawn over the
                // whole page, its annotations kept where they were shown.
                QPDFObjectHandle replacement = qpdfsupport::copyPage(*impl_->pdf, *encoded->source, 0, 0);
                QPDFObjectHandle annots = record.object.getKey("/Annots");
                if (annots.isArray()) {
                    // record.page still describes the former page here. Its box and rotation are
                    // needed to move the annotations, so this comes before the page is replaced.
                    moveAnnotations(annots, record.page->mediaBox(), record.page->rotation());
                    replacement.replaceKey("/Annots", annots);
                    for (int i = 0; i < annots.getArrayNItems(); ++i) {
                        QPDFObjectHandle annotation = annots.getArrayItem(i);
                        if (annotation.isDictionary() && annotation.hasKey("/P")) {
                            // An annotation can name the page it belongs to; without this it would
                            // go on pointing at the page that is being replaced.
                            annotation.replaceKey("/P", replacement);
                        }
                    }
                }
                record.object = replacement;
                next->size = encoded->points;
                next->image = ZedodAZAPageImage::fromPDFPage(encoded->bytes, 0, encoded->pixels, encoded->image.dpi());
                next->page.reset();
                // Set before refreshPageObject(), which decides by the meta's image what kind of
                // page to make.
                record.meta = next;
                impl_->refreshPageObject(record, writtenSource(encoded->bytes), ZedodAZAPage::makeIdentity());
                // The record now names another page object, which the tree does not list until it
                // is synced.
                impl_->syncPageTree();
                changes.content = true;
            } else {
                record.meta = next;
            }
            record.metaDirty = true;
            // A forced update writes the meta into the page at once. Otherwise the mark set above
            // leaves that to the next export or commit.
            if (force && impl_->materialize(record, MaterializeReason::Forced)) changes.content = true;
            // A forced write that changed neither a field nor the content still makes the document
            // pending, but does not count as a modification and so leaves its date alone.
            impl_->changed(fieldsDiffer || changes.content);
            changes.bytes = true;
            break;
        }
    } catch (const std::exception& e) {
        kitLog().warning("Cannot update meta of page " + id + ": " + e.what());
        impl_->resyncAfterFailure(lock);
        return false;
    }
    lock.unlock();
    impl_->announce(changes);
    return true;
}

}  // namespace vellumokit
