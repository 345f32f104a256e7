/*
 * Squeezes one file in the mode the caller gave or, without one, in the mode of the shared
 * settings. That setting is read when the operation runs and not when it is made, so a change
 * before the start still counts. The squeezer's steps drive the progress, and its outcome is kept
 * as result or failure reason.
 */
#include "kits/vellumokit/operations/SqueezeOperation.h"

#include <exception>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ContextInfo.h"
#include "kits/vellumokit/operations/OperationInput.h"
#include "kits/vellumokit/squeeze/PDFSqueezer.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/UserDefaults.h"

namespace vellumokit {
namespace {
constexpr std::int64_t kTotal = 100;
}  // namespace

SqueezeOperation::SqueezeOperation(std::filesystem::path url) : FileOperation(url, kTotal, "SqueezeOperation") {}

SqueezeOperation::SqueezeOperation(std::filesystem::path url, ZedodAZASqueezeMode mode)
    : SqueezeOperation(std::move(url)) {
    mode_ = std::move(mode);
}

// An ID that is unset or no longer resolves falls through to the default ID, first by lookup and
// then in the freshly generated list. The last resort is that list's first mode, so the list must
// not be empty.
ZedodAZASqueezeMode SqueezeOperation::chosenMode(const platform::UserDefaults& suite) {
    if (auto id = suite.stringForKey(SqueezeMode)) {
        if (auto mode = getSqueezeMode(*id)) return *mode;
    }
    if (auto mode = getSqueezeMode(kDefaultSqueezeModeID)) return *mode;
    for (const auto& mode : generateDefaultSqueezeModes()) {
        if (mode.id == kDefaultSqueezeModeID) return mode;
    }
    return generateDefaultSqueezeModes().front();
}

void SqueezeOperation::main() {
    auto& log = keshkit::KeshLog::sharedObject();
    ProgressCompletion finish{*progress_};
    runLogged([&] {
        if (isCancelled()) return;
        const auto mode = mode_ ? *mode_ : chosenMode(sharedSuite());
        log.info("SqueezeOperation: " + url_.string() + " in mode " + mode.id);
        std::string why;
        auto input = OperationInput::pdfData(url_, "SqueezeOperation", &why);
        progress_->setCompletedUnitCount(5);
        if (!input) {
            setFailureReason(why);
            return;
        }
        std::string error;
        // Spreads the squeezer's steps over 5 to 95: step 3 of 10 gives 5 + 270 / 10 = 32.
        // `finish` adds the rest. A total of zero is skipped, as it would be a division by zero.
        auto squeezed = PDFSqueezer::squeeze(*input, mode, &error, [this](std::int64_t done, std::int64_t total) {
            if (total > 0) progress_->setCompletedUnitCount(5 + done * 90 / total);
        });
        if (!squeezed) {
            log.warning("SqueezeOperation: cannot handle " + url_.string() + ": " + error);
            setFailureReason(error);
            return;
        }
        // Only a note for the log; the result is set either way.
        if (squeezed->size() >= input->size()) log.info("SqueezeOperation: no reduction for " + url_.string());
        setResult(bytes(*squeezed));
    });
}

}  // namespace vellumokit
