#pragma once

namespace platform {

// Who asks for a page render, so that a shared renderer can serve the one a
// person waits for first: the PDF view, then thumbnails, then background work
// such as text recognition. A thread's renders take the priority of the
// innermost RenderPriorityScope on it (background when there is none).
enum class RenderPriority { view = 0, thumbnail = 1, background = 2 };

inline RenderPriority& currentRenderPriorityRef() {
    thread_local RenderPriority priority = RenderPriority::background;
    return priority;
}

inline RenderPriority currentRenderPriority() { return currentRenderPriorityRef(); }

class RenderPriorityScope {
public:
    explicit RenderPriorityScope(RenderPriority priority) : previous_(currentRenderPriorityRef()) {
        currentRenderPriorityRef() = priority;
    }
    ~RenderPriorityScope() { currentRenderPriorityRef() = previous_; }
    RenderPriorityScope(const RenderPriorityScope&) = delete;
    RenderPriorityScope& operator=(const RenderPriorityScope&) = delete;

private:
    RenderPriority previous_;
};

}  // namespace platform
