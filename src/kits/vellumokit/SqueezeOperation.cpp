/*
 * Squeezes one file with PDFSqueezer, in the mode given at construction or else the one the shared
 * settings name. main gets PDF bytes from OperationInput, squeezes them and stores the outcome
 * under the mutex that resultData takes too; cancellation at the start, refused input or a failure
 * leaves it empty.
 */
#include "kits/vellumokit/SqueezeOperation.h"

#include <exception>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ContextInfo.h"
#include "kits/vellumokit/OperationInput.h"
#include "kits/vellumokit/PDFSqueezer.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/UserDefaults.h"

namespace vellumokit {
namespace {
constexpr std::int64_t kTotal = 100;
}  // namespace

SqueezeOperation::SqueezeOperation(std::filesystem::path url)
    : url_(OperationInput::absolute(url)), progress_(std::make_shared<platform::Progress>(kTotal)) {}

SqueezeOperation::SqueezeOperation(std::filesystem::path url, ZedodAZASqueezeMode mode)
    : SqueezeOperation(std::move(url)) {
    mode_ = std::move(mode);
}

// Tries the stored id, then the default id, then the generated defaults, so a missing or outdated
// setting still gives a mode. The last line needs the generated list to be non-empty.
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

std::optional<QByteArray> SqueezeOperation::resultData() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void SqueezeOperation::main() {
    auto& log = keshkit::KeshLog::sharedObject();
    // Whatever happens, the progress ends at its total.
    struct Finish {
        platform::Progress& progress;
        ~Finish() { progress.setCompletedUnitCount(kTotal); }
    } finish{*progress_};
    try {
        if (isCancelled()) return;
        // The settings are read when the operation runs, not when it is made.
        const auto mode = mode_ ? *mode_ : chosenMode(sharedSuite());
        log.info("SqueezeOperation: " + url_.string() + " in mode " + mode.id);
        auto input = OperationInput::pdfData(url_, "SqueezeOperation");
        progress_->setCompletedUnitCount(5);
        if (!input) return;
        std::string error;
        auto squeezed = PDFSqueezer::squeeze(*input, mode, &error, [this](std::int64_t done, std::int64_t total) {
            // Maps the squeezer's steps onto 5 to 95: 50 of 200 gives 5 + 22 = 27 in whole
            // numbers. A total of zero is skipped, as it would divide by zero.
            if (total > 0) progress_->setCompletedUnitCount(5 + done * 90 / total);
        });
        if (!squeezed) {
            log.warning("SqueezeOperation: cannot handle " + url_.string() + ": " + error);
            return;
        }
        // A result that is no smaller is only logged; it is still stored.
        if (squeezed->size() >= input->size()) log.info("SqueezeOperation: no reduction for " + url_.string());
        std::lock_guard lock(mutex_);
        result_ = QByteArray(squeezed->data(), static_cast<qsizetype>(squeezed->size()));
    } catch (const std::exception& e) {
        log.warning("SqueezeOperation: cannot handle " + url_.string() + ": " + e.what());
    }
}

}  // namespace vellumokit
