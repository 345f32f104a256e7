/*
 * Runs a set of callables as one operation. main() takes the list, hands all blocks but the first
 * to the worker pool, runs the first itself and waits until a shared counter shows that the others
 * are done. Exceptions end in runBlock(), which logs them, so a failing block neither stops the
 * others nor skips the countdown.
 */
#include "platform/core/BlockOperation.h"

#include <condition_variable>
#include <exception>
#include <string>

#include "platform/core/PlatformLog.h"
#include "platform/core/WorkerPool.h"

namespace platform {
namespace {

void runBlock(const BlockOperation::Block& block) {
    if (!block) return;
    try {
        block();
    } catch (const std::exception& error) {
        platformLog(kPlatformLogWarning, std::string("Execution block failed: ") + error.what());
    } catch (...) {
        platformLog(kPlatformLogWarning, "Execution block failed with an unknown exception");
    }
}

}  // namespace

BlockOperation::BlockOperation(Block block) {
    if (block) blocks_.push_back(std::move(block));
}

std::shared_ptr<BlockOperation> BlockOperation::make(Block block) {
    return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::addExecutionBlock(Block block) {
    if (!block) return;
    if (isExecuting() || isFinished()) {
        platformLog(kPlatformLogWarning, "BlockOperation: execution block added after the start is ignored");
        return;
    }
    std::lock_guard lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

// Returns a copy, which is empty once main() has taken the list.
std::vector<BlockOperation::Block> BlockOperation::executionBlocks() const {
    std::lock_guard lock(blocksMutex_);
    return blocks_;
}

void BlockOperation::main() {
    std::vector<Block> blocks;
    {
        std::lock_guard lock(blocksMutex_);
        // Blocks often hold what the operation works on; they are not needed
        // once it has run.
        blocks.swap(blocks_);
    }
    if (blocks.empty()) return;

    struct Countdown {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t remaining;
    };
    // Shared with the jobs, because main() may see zero and return while the last job has yet to
    // call notify_all().
    auto countdown = std::make_shared<Countdown>();
    // The first block is not counted: three blocks make two pool jobs.
    countdown->remaining = blocks.size() - 1;
    WorkerPool& pool = WorkerPool::forQualityOfService(qualityOfService());
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        pool.submit([countdown, block = std::move(blocks[i])] {
            runBlock(block);
            {
                std::lock_guard lock(countdown->mutex);
                --countdown->remaining;
            }
            countdown->done.notify_all();
        });
    }
    runBlock(blocks[0]);
    // Releases what the first block holds before a wait that may be long.
    blocks.clear();
    std::unique_lock lock(countdown->mutex);
    countdown->done.wait(lock, [&] { return countdown->remaining == 0; });
}

}  // namespace platform
