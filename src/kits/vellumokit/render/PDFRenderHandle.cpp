#include "kits/vellumokit/render/PDFRenderHandle.h"

#include <vector>

#include "kits/vellumokit/render/PDFPageRenderer.h"

namespace vellumokit {

namespace {

struct RecentlyUsed {
    std::mutex mutex;
    std::list<std::weak_ptr<PDFRenderHandle>> handles;  // most recent first
};

RecentlyUsed& recentlyUsed() {
    static RecentlyUsed* recent = new RecentlyUsed;  // outlives every handle, also at exit
    return *recent;
}

}  // namespace

PDFRenderHandle::PDFRenderHandle(std::shared_ptr<const QByteArray> pdf, bool evictable)
    : pdf_(std::move(pdf)), evictable_(evictable) {}

std::shared_ptr<PDFRenderHandle> PDFRenderHandle::make(std::shared_ptr<const QByteArray> pdf, bool evictable) {
    return std::shared_ptr<PDFRenderHandle>(new PDFRenderHandle(std::move(pdf), evictable));
}

// A handle that goes leaves an expired entry behind, dropped when it reaches
// the end of the list: a handle in its destructor is never touched.
PDFRenderHandle::~PDFRenderHandle() = default;

std::shared_ptr<const PDFPageRenderer> PDFRenderHandle::renderer() {
    std::shared_ptr<const PDFPageRenderer> result;
    {
        std::lock_guard lock(mutex_);
        if (!loaded_ && !failed_ && pdf_) {
            // Loading waits for the render gate under this mutex; renders of
            // other pages of the bytes wait here only until the first load.
            std::shared_ptr<const PDFPageRenderer> made = PDFPageRenderer::fromData(*pdf_);
            ++loads_;
            if (made) {
                loaded_ = std::move(made);
            } else {
                failed_ = true;
            }
        }
        result = loaded_;
    }
    if (result && evictable_) touch();
    return result;
}

bool PDFRenderHandle::isLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_ != nullptr;
}

int PDFRenderHandle::loadCount() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

void PDFRenderHandle::touch() {
    std::vector<std::shared_ptr<PDFRenderHandle>> evicted;
    {
        RecentlyUsed& recent = recentlyUsed();
        std::lock_guard lock(recent.mutex);
        if (listed_) {
            recent.handles.splice(recent.handles.begin(), recent.handles, place_);
        } else {
            recent.handles.push_front(weak_from_this());
            place_ = recent.handles.begin();
            listed_ = true;
        }
        while (recent.handles.size() > kRecentLimit) {
            std::weak_ptr<PDFRenderHandle> oldest = recent.handles.back();
            recent.handles.pop_back();
            if (auto handle = oldest.lock()) {
                handle->listed_ = false;
                evicted.push_back(std::move(handle));
            }
        }
    }
    // Outside the list's lock: a renderer's destruction waits for the gate.
    for (auto& handle : evicted) handle->unload();
}

void PDFRenderHandle::unload() {
    std::shared_ptr<const PDFPageRenderer> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::move(loaded_);
        loaded_.reset();
    }
}

}  // namespace vellumokit
