/*
 * Runs SANE work as blocks on one DeviceThread, whose two callbacks pair sane_init with sane_exit.
 * The exit flag lives outside the object, so a running block can poll it without touching the
 * instance.
 */
#include "platform/scan/SaneThread.h"

#include <sane/sane.h>

#include "platform/scan/DeviceThread.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> exiting{false};
}

bool SaneThread::isExiting() { return exiting; }

SaneThread& SaneThread::shared() {
    static SaneThread thread;
    return thread;
}

// thread_ is declared last, so the fields that initialise() writes already hold their defaults
// when the thread is created.
SaneThread::SaneThread()
    : thread_(std::make_unique<DeviceThread>([this] { initialise(); }, [this] { finish(); })) {}

SaneThread::~SaneThread() {
    // The flag goes up before the thread is torn down, so a scan loop that polls isExiting() can
    // leave at its next chunk.
    exiting = true;
    thread_.reset();
}

void SaneThread::async(std::function<void()> block) { thread_->async(std::move(block)); }
void SaneThread::sync(const std::function<void()>& block) { thread_->sync(block); }
bool SaneThread::isCurrent() const { return thread_->isCurrent(); }

void SaneThread::initialise() {
    SANE_Int version = 0;
    initialised_ = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
}

void SaneThread::finish() {
    if (initialised_) sane_exit();
    initialised_ = false;
}

bool SaneThread::reinitialise() {
    if (openHandles_ > 0) return false;
    finish();
    initialise();
    return initialised_;
}

}  // namespace platform
