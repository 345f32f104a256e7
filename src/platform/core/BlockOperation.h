#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Operation.h"

namespace platform {

// An operation made of execution blocks. When it runs, its blocks may run at
// the same time on different threads (the first on the operation's own
// thread); it finishes when all have returned. Cancelled before it starts, it
// runs none. Subclass it freely (make subclasses with std::make_shared too).
class BlockOperation : public Operation {
public:
    using Block = std::function<void()>;

    BlockOperation() = default;
    explicit BlockOperation(Block block);
    static std::shared_ptr<BlockOperation> make(Block block);

    // Only before the operation starts; a block added later is ignored.
    void addExecutionBlock(Block block);
    std::vector<Block> executionBlocks() const;

    void main() override;

private:
    mutable std::mutex blocksMutex_;
    std::vector<Block> blocks_;
};

}  // namespace platform
