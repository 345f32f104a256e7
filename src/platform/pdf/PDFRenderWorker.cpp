/*
 * Renders pages one at a time on a thread of its own, in the order of the wanted list, and hands
 * each result to the deliver function. A request's key moves from rendering_ to delivered_ and
 * stays there until the receiver calls taken(), so isPending() also covers results still on their
 * way; requests merely queued do not count. The mutex guards the queue, the keys, the hook and the
 * stop flag, and is not held while rendering or delivering.
 */
#include "platform/pdf/PDFRenderWorker.h"

#include <algorithm>

#include "platform/core/RenderPriority.h"
#include "platform/pdf/PDFRenderCache.h"

namespace platform {

PDFRenderWorker::PDFRenderWorker(Deliver deliver) : deliver_(std::move(deliver)) {
    thread_ = std::thread([this] { run(); });
}

// Waits for a render in progress, which is still delivered, so whatever the deliver function uses
// must outlive this call.
PDFRenderWorker::~PDFRenderWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wanted_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

// Replaces the queue rather than adding to it; a render already begun goes on.
void PDFRenderWorker::setWanted(std::vector<PDFRenderRequest> wanted) {
    {
        std::lock_guard lock(mutex_);
        wanted_.assign(std::make_move_iterator(wanted.begin()), std::make_move_iterator(wanted.end()));
    }
    changed_.notify_all();
}

std::vector<int> PDFRenderWorker::wantedPages() const {
    std::lock_guard lock(mutex_);
    std::vector<int> pages;
    pages.reserve(wanted_.size());
    for (const PDFRenderRequest& request : wanted_) pages.push_back(request.pageIndex);
    return pages;
}

void PDFRenderWorker::setHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

PDFRenderWorker::Key PDFRenderWorker::keyOf(const PDFRenderRequest& request) {
    return Key{request.identity, PDFRenderCache::scaleKey(request.scale), request.clip};
}

bool PDFRenderWorker::isPending(std::uint64_t identity, double scale, const QRectF& needed) const {
    const std::int64_t scaleKey = PDFRenderCache::scaleKey(scale);
    auto covers = [&](const Key& key) {
        if (key.identity != identity || key.scale != scaleKey) return false;
        // An empty clip stands for the whole page, so it covers any need, while a partial render
        // never covers an empty, whole-page need. A clip of 100 by 200 at the origin covers 50 by
        // 50 at (10, 10).
        if (key.clip.isEmpty()) return true;
        return !needed.isEmpty() && key.clip.contains(needed);
    };
    std::lock_guard lock(mutex_);
    if (rendering_ && covers(*rendering_)) return true;
    return std::any_of(delivered_.begin(), delivered_.end(), covers);
}

void PDFRenderWorker::taken(const PDFRenderRequest& request) {
    const Key key = keyOf(request);
    std::lock_guard lock(mutex_);
    auto found = std::find_if(delivered_.begin(), delivered_.end(), [&](const Key& k) {
        return k.identity == key.identity && k.scale == key.scale && k.clip == key.clip;
    });
    // Removes one key only, so a second delivery of the same render stays pending until it is
    // taken too.
    if (found != delivered_.end()) delivered_.erase(found);
}

void PDFRenderWorker::run() {
    for (;;) {
        PDFRenderRequest request;
        Hook hook;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !wanted_.empty(); });
            if (stop_) return;
            request = std::move(wanted_.front());
            wanted_.pop_front();
            // Set under the lock that took the request off the queue, so other threads never find
            // it in neither place.
            rendering_ = keyOf(request);
            hook = hook_;
        }
        std::optional<QImage> image;
        {
            // The view's renders go first through a renderer shared with
            // thumbnails and recognition.
            RenderPriorityScope scope(RenderPriority::view);
            if (hook) hook(request.pageIndex, request.identity, request.scale);
            image = request.page->render(request.scale, request.clip);
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before delivering, so that a receiver calling taken() straight away finds
            // the key.
            delivered_.push_back(*rendering_);
            rendering_.reset();
        }
        // The page itself stays here: the main thread needs only its key.
        std::shared_ptr<const PDFPage> page = std::move(request.page);
        // Runs on this thread without the lock, so the receiver may call back into the worker.
        deliver_(std::move(request), std::move(image));
        page.reset();
    }
}

}  // namespace platform
