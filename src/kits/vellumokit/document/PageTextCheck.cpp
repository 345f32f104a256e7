#include "kits/vellumokit/document/PageTextCheck.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <unordered_map>
#include <unordered_set>

#include "kits/vellumokit/document/QpdfSupport.h"

namespace vellumokit {

namespace {

// Below this many pages a worker's own reading of the file costs more than it saves.
constexpr int kMinimumPages = 64;
constexpr std::size_t kMaximumWorkers = 4;
constexpr int kMaximumDepth = 32;

// What is known of a page: taken by a thread that is checking it, or the answer.
constexpr std::int8_t kTaken = -1;
constexpr std::int8_t kNoText = 0;
constexpr std::int8_t kText = 1;

std::uint64_t keyOf(const QPDFObjGen& og) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(og.getObj())) << 32) |
           static_cast<std::uint32_t>(og.getGen());
}

}  // namespace

struct PageTextCheck::State {
    std::shared_ptr<const QByteArray> bytes;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::int8_t> pages;
    bool trusted = true;

    // Takes the page for the calling thread; false when another has it.
    bool take(std::uint64_t key) {
        std::lock_guard lock(mutex);
        return pages.try_emplace(key, kTaken).second;
    }

    void work(std::size_t index, std::size_t count) {
        try {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processMemoryFile("page text check", bytes->constData(), static_cast<size_t>(bytes->size()));
            QPDFObjectHandle kids = pdf.getRoot().getKey("/Pages").getKey("/Kids");
            if (!kids.isArray()) return;
            const int total = kids.getArrayNItems();
            // A contiguous share of the top-level kids, with the nodes below them.
            const int first = static_cast<int>(static_cast<std::size_t>(total) * index / count);
            const int last = static_cast<int>(static_cast<std::size_t>(total) * (index + 1) / count);
            std::unordered_set<std::uint64_t> seen;
            std::vector<std::pair<QPDFObjectHandle, int>> pending;
            for (int i = last - 1; i >= first; --i) pending.emplace_back(kids.getArrayItem(i), 0);
            while (!pending.empty() && !stop.load(std::memory_order_relaxed)) {
                auto [node, depth] = pending.back();
                pending.pop_back();
                if (!node.isIndirect()) continue;
                const std::uint64_t key = keyOf(node.getObjGen());
                if (!seen.insert(key).second || !node.isDictionary()) continue;
                QPDFObjectHandle children = node.getKey("/Kids");
                if (children.isArray()) {
                    if (depth >= kMaximumDepth) continue;
                    for (int k = children.getArrayNItems() - 1; k >= 0; --k) {
                        pending.emplace_back(children.getArrayItem(k), depth + 1);
                    }
                    continue;
                }
                // Pages that carry our meta need no check.
                QPDFObjectHandle piece = node.getKey("/PieceInfo");
                if (piece.isDictionary() && piece.hasKey(qpdfsupport::kPieceKey)) continue;
                if (!take(key)) continue;
                const bool text = qpdfsupport::showsText(QPDFPageObjectHelper(node));
                // An answer counts only while this reading went without
                // repairs; after one, the opening thread checks the rest.
                const bool clean = !pdf.anyWarnings();
                {
                    std::lock_guard lock(mutex);
                    if (clean) {
                        pages[key] = text ? kText : kNoText;
                    } else {
                        pages.erase(key);
                    }
                }
                if (!clean) return;
            }
        } catch (const std::exception&) {
            // The opening thread checks what is left.
        }
    }
};

PageTextCheck::PageTextCheck(std::shared_ptr<const QByteArray> bytes) : state_(std::make_shared<State>()) {
    state_->bytes = std::move(bytes);
    if (!state_->bytes) return;
    // The page count is not known before the tree is read; the file's size
    // stands for it (a page takes a few hundred bytes at the least).
    if (state_->bytes->size() < kMinimumPages * 256) return;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::min(kMaximumWorkers, cores - 1);
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        workers_.emplace_back([state = state_, i, count] { state->work(i, count); });
    }
}

PageTextCheck::~PageTextCheck() {
    stop();
    for (auto& worker : workers_) worker.join();
}

void PageTextCheck::stop() { state_->stop = true; }

void PageTextCheck::distrust() {
    std::lock_guard lock(state_->mutex);
    state_->trusted = false;
    state_->stop = true;
}

bool PageTextCheck::showsText(QPDFObjectHandle page) {
    if (!workers_.empty() && page.isIndirect()) {
        const std::uint64_t key = keyOf(page.getObjGen());
        std::lock_guard lock(state_->mutex);
        if (state_->trusted) {
            auto [it, added] = state_->pages.try_emplace(key, kTaken);
            if (!added && it->second != kTaken) return it->second == kText;
        }
    }
    return qpdfsupport::showsText(QPDFPageObjectHelper(page));
}

}  // namespace vellumokit
