#pragma once

#include <functional>
#include <memory>

namespace platform {

class DeviceThread;

// The one thread that makes every SANE call of the process: backends are not
// thread-safe, and sane_init/sane_exit frame all other calls. SANE is
// initialised before the first block and left at process exit. Results go
// back to their callers through MainQueue.
class SaneThread {
public:
    static SaneThread& shared();

    void async(std::function<void()> block);
    // Waits for the block; never call it from the SANE thread itself.
    void sync(const std::function<void()>& block);
    bool isCurrent() const;

    // On the SANE thread: handles opened and not yet closed, so a rescan
    // knows whether SANE may be initialised again.
    void handleOpened() { ++openHandles_; }
    void handleClosed() {
        if (openHandles_ > 0) --openHandles_;
    }
    int openHandles() const { return openHandles_; }
    // On the SANE thread: sane_exit and sane_init again, so that backends
    // look for devices anew (most look only in sane_init). Only when no
    // handle is open; false otherwise.
    bool reinitialise();
    // True once the process is ending: a running scan stops at its next chunk.
    static bool isExiting();

private:
    SaneThread();
    ~SaneThread();
    void initialise();
    void finish();

    int openHandles_ = 0;  // SANE thread only, like initialised_
    bool initialised_ = false;
    std::unique_ptr<DeviceThread> thread_;
};

}  // namespace platform
