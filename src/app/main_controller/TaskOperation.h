#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "kits/vellumokit/ocr/SmartOCRDelegate.h"
#include "platform/core/BlockOperation.h"

namespace vellumo {

class QueueViewControllerLink;

// The block operation of a document's processing queue. It answers the
// recognition's questions from the shared settings and its own cancelled
// state, and keeps the progress the recognition reports. Make it with
// std::make_shared.
class TaskOperation : public platform::BlockOperation, public vellumokit::SmartOCRDelegate {
public:
    TaskOperation() = default;

    // The controller that queued it (held weakly); none when made elsewhere.
    std::shared_ptr<QueueViewControllerLink> delegate() const;
    void setDelegate(std::shared_ptr<QueueViewControllerLink> delegate);

    // Waits for every task queued before it; never cancelled by the user.
    bool barrier() const { return barrier_.load(); }
    void setBarrier(bool barrier) { barrier_.store(barrier); }

    // 0 to 1, as last reported by text recognition.
    double progress() const { return progress_.load(); }

    bool shouldPerformBest() override;
    bool shouldPerformLanguageCorrection() override;
    std::optional<std::string> language() override;
    bool isCancelledOCR() override;
    void progressOCRWithProgress(double progress, int words) override;

private:
    mutable std::mutex delegateMutex_;
    std::shared_ptr<QueueViewControllerLink> delegate_;
    std::atomic<bool> barrier_{false};
    std::atomic<double> progress_{0};
};

}  // namespace vellumo
