#pragma once

#include <QByteArray>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Operation.h"
#include "platform/core/OperationWithProgress.h"
#include "platform/core/Progress.h"

namespace vellumokit {

// What the file operations (squeeze, text recognition, PDF/A) share: the file
// they start from, their own progress and, once they have run, the whole
// result PDF (none when the file could not be handled).
class FileOperation : public platform::Operation, public platform::OperationWithProgress {
public:
    std::shared_ptr<platform::Progress> progress() const override { return progress_; }
    std::optional<QByteArray> resultData() const;
    // Why the file gave no result, in words for the user ("the PDF is
    // encrypted"); empty while it has one or when nothing is known.
    std::string failureReason() const;
    const std::filesystem::path& url() const { return url_; }

protected:
    // The path is made absolute, so no name can read as an option of a
    // program it is handed to.
    FileOperation(const std::filesystem::path& url, std::int64_t totalUnits, std::string_view name);

    void setResult(std::optional<QByteArray> result);
    void setFailureReason(std::string reason);
    static QByteArray bytes(const std::string& data);

    // Runs the work with whatever it throws caught, logged and kept as the
    // failure reason: no exception leaves an operation's thread.
    void runLogged(const std::function<void()>& work);

    // Sets the progress to its total when it goes, whatever happened before.
    struct ProgressCompletion {
        platform::Progress& progress;
        ~ProgressCompletion() { progress.setCompletedUnitCount(progress.totalUnitCount()); }
    };

    const std::filesystem::path url_;
    const std::shared_ptr<platform::Progress> progress_;

private:
    mutable std::mutex mutex_;
    std::optional<QByteArray> result_;
    std::string failureReason_;
};

}  // namespace vellumokit
