#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/Error.h"

namespace platform {

// Fresh private folders for results on their way to their place (the other
// platform's item-replacement directories). They live in a run folder of
// this process under $XDG_RUNTIME_DIR/vellumo/temporary-items (or
// $XDG_CACHE_HOME/vellumo-tmp/... when there is no private runtime folder),
// every folder 0700 and checked to be ours. The run folder is locked while
// the process lives, so the run folders of killed processes, which would
// keep copies of users' documents, are found and removed by the next run.
class TemporaryItems {
public:
    // Makes (and locks) this process's run folder now rather than with the
    // first folder, so that the thread that ends the run also began it.
    static bool beginRun(Error* error);
    // A new, empty folder; none with the error when it cannot be made.
    static std::optional<std::filesystem::path> newItemReplacementDirectory(Error* error);
    // Removes such a folder and what it holds; refuses anything outside this
    // process's run folder.
    static bool removeItemReplacementDirectory(const std::filesystem::path& folder);
    // Removes the run folders of processes that are gone. Returns how many.
    static int removeStaleRunFolders();
    // Removes this process's run folder (at exit).
    static void removeRunFolder();

    static std::optional<std::filesystem::path> baseFolder();
};

}  // namespace platform
