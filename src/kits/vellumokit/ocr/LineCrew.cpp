#include "kits/vellumokit/ocr/LineCrew.h"

#include <algorithm>

namespace vellumokit {

LineCrew::LineCrew(std::size_t threads) : threads_(std::max<std::size_t>(1, threads)) {}

std::size_t LineCrew::takeLocked(Batch& batch) {
    const std::size_t index = batch.next++;
    if (batch.next == batch.count) open_.erase(std::find(open_.begin(), open_.end(), &batch));
    return index;
}

void LineCrew::share(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    Batch batch;
    batch.job = &job;
    batch.count = count;
    std::unique_lock lock(mutex_);
    open_.push_back(&batch);
    changed_.notify_all();
    // The owner takes only its own lines: waiting for another page's lines
    // from inside a page could chain the threads into waiting on each other.
    while (batch.next < batch.count) {
        const std::size_t index = takeLocked(batch);
        lock.unlock();
        job(index);
        lock.lock();
        ++batch.done;
    }
    changed_.wait(lock, [&] { return batch.done == batch.count; });
}

void LineCrew::retire(const std::function<void()>& beforeWaiting) {
    if (beforeWaiting) beforeWaiting();
    std::unique_lock lock(mutex_);
    ++retired_;
    changed_.notify_all();
    for (;;) {
        changed_.wait(lock, [&] { return !open_.empty() || retired_ == threads_; });
        if (open_.empty()) return;  // every thread retired: no page can share lines any more
        Batch& batch = *open_.front();
        const std::size_t index = takeLocked(batch);
        lock.unlock();
        (*batch.job)(index);
        lock.lock();
        if (++batch.done == batch.count) changed_.notify_all();
    }
}

}  // namespace vellumokit
