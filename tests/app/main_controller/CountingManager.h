/*
 * Stands in for a document manager by passing calls on to a real one that it owns, so documents
 * behave as usual while a test counts selected calls. Counting happens before the call is passed
 * on, so a call that the real manager turns down is counted too. The one answer it can change is
 * byteCount(), through byteCountOverride. Counters are atomic or guarded by the mutex, so a test
 * can read them while another thread works on the document.
 */
#pragma once

// A real document manager with a count of the calls the queue's drain makes:
// forced metadata write-backs per page id, commits, pending-change questions.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <limits>
#include <optional>
#include <string>

#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/PdfFixtures.h"

namespace testsupport {

class CountingManager final : public vellumokit::ZedodAZADocumentManagerGeneric {
public:
    // With 0 pages nothing is read and the real manager stays as constructed.
    explicit CountingManager(int pages) {
        if (pages > 0) real_.read(makeNumberedPdf(pages));
    }

    // Calls made through this reference bypass the counters and the size override.
    vellumokit::ZedodAZADocumentManager& real() { return real_; }

    int forcedUpdates(const std::string& id) const {
        std::lock_guard lock(mutex_);
        // Uses find() because operator[] would add an entry and is not available on a const map.
        // An id that was never forced gives 0.
        auto it = forced_.find(id);
        return it == forced_.end() ? 0 : it->second;
    }
    int forcedUpdates() const {
        // Held for the whole sum, so the total belongs to one moment.
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [id, count] : forced_) total += count;
        return total;
    }
    std::atomic<int> commits{0};
    // Mutable because hasPendingChanges() is const and still has to count.
    mutable std::atomic<int> pendingQuestions{0};
    // A size the manager reports instead of its own (it reports 0 only when
    // it cannot write the document).
    static constexpr std::int64_t kOwnCount = std::numeric_limits<std::int64_t>::min();
    // The lowest 64-bit value means "no override", which leaves 0 free as a size to report.
    // Storing 0 makes byteCount() return 0, and storing kOwnCount brings the real size back.
    std::atomic<std::int64_t> byteCountOverride{kOwnCount};

    std::shared_ptr<const vellumokit::ZedodAZADocument> document() const override { return real_.document(); }
    std::vector<vellumokit::ZedodAZAPageMeta> pageMetas() const override { return real_.pageMetas(); }
    std::int64_t byteCount() const override {
        // Loaded once, so the comparison and the returned value agree even if another thread
        // changes the override in between.
        const std::int64_t fixed = byteCountOverride.load();
        return fixed != kOwnCount ? fixed : real_.byteCount();
    }
    // Not affected by byteCountOverride, so a test can move one size against the other.
    std::int64_t referenceByteCount() const override { return real_.referenceByteCount(); }
    bool hasPendingChanges() const override {
        ++pendingQuestions;
        return real_.hasPendingChanges();
    }
    const std::string& id() const override { return real_.id(); }
    void setDelegate(std::weak_ptr<vellumokit::ZedodAZADocumentManagerDelegate> delegate) override {
        real_.setDelegate(std::move(delegate));
    }
    void setUndoManager(QUndoStack* undoManager) override { real_.setUndoManager(undoManager); }
    void setProducer(std::string producer) override { real_.setProducer(std::move(producer)); }
    bool read(const std::filesystem::path& url) override { return real_.read(url); }
    bool read(const QByteArray& data) override { return real_.read(data); }
    std::optional<QByteArray> data(const QVariantMap& options) const override { return real_.data(options); }
    bool commit() override {
        ++commits;
        return real_.commit();
    }
    std::optional<vellumokit::ZedodAZAPageMeta> meta(std::int64_t pageAt) const override { return real_.meta(pageAt); }
    std::optional<vellumokit::ZedodAZAPageMeta> meta(const std::string& id) const override { return real_.meta(id); }
    std::int64_t pageIndex(const std::string& id) const override { return real_.pageIndex(id); }
    std::vector<std::string> insert(const vellumokit::ZedodAZADocument& pdf, std::int64_t at) override {
        return real_.insert(pdf, at);
    }
    std::optional<std::string> insert(const vellumokit::ZedodAZAPageImage& image, std::int64_t at,
                                      vellumokit::ZedodAZAPageMeta meta) override {
        return real_.insert(image, at, std::move(meta));
    }
    bool deletePage(std::int64_t pageAt) override { return real_.deletePage(pageAt); }
    bool rotate(std::int64_t pageAt, bool left) override { return real_.rotate(pageAt, left); }
    bool move(const std::vector<std::int64_t>& pagesAt, std::int64_t to) override { return real_.move(pagesAt, to); }
    bool updateMeta(const vellumokit::ZedodAZAPageMeta& meta, bool force) override {
        // Unforced updates pass through uncounted. The lock ends with this block, before the real
        // manager is called, so code that runs during the update can ask for forcedUpdates()
        // without a deadlock.
        if (force) {
            std::lock_guard lock(mutex_);
            ++forced_[meta.id];
        }
        return real_.updateMeta(meta, force);
    }

private:
    vellumokit::ZedodAZADocumentManager real_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, int> forced_;
};

}  // namespace testsupport
