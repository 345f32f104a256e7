/*
 * Holds what an operation on one file has in common with the others: the absolute path, the
 * progress and the outcome. Result and failure reason sit behind one mutex, so another thread can
 * read them while the operation's thread writes. Work passed to runLogged turns whatever it throws
 * into a log line and a failure reason.
 */
#include "kits/vellumokit/operations/FileOperation.h"

#include <exception>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/operations/OperationInput.h"

namespace vellumokit {

FileOperation::FileOperation(const std::filesystem::path& url, std::int64_t totalUnits, std::string_view name)
    : url_(OperationInput::absolute(url)), progress_(std::make_shared<platform::Progress>(totalUnits)) {
    setName(std::string(name));
}

std::optional<QByteArray> FileOperation::resultData() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void FileOperation::setResult(std::optional<QByteArray> result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
}

std::string FileOperation::failureReason() const {
    std::lock_guard lock(mutex_);
    return failureReason_;
}

void FileOperation::setFailureReason(std::string reason) {
    std::lock_guard lock(mutex_);
    failureReason_ = std::move(reason);
}

// Copies the bytes, so the array does not depend on the string's lifetime.
QByteArray FileOperation::bytes(const std::string& data) {
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

void FileOperation::runLogged(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& problem) {
        keshkit::KeshLog::sharedObject().warning(name() + ": cannot handle " + url_.string() + ": " + problem.what());
        setFailureReason(problem.what());
    } catch (...) {
        // Something not derived from std::exception carries no text to pass on, hence the fixed
        // reason.
        keshkit::KeshLog::sharedObject().warning(name() + ": cannot handle " + url_.string());
        setFailureReason("an unexpected error stopped the work");
    }
}

}  // namespace vellumokit
