/*
 * Answers requests for a file by type, either from a registered load handler or from the file the
 * provider was made for. Both load methods look for a registered representation first; without
 * one, the provider's own file is checked on the global queue and its path is passed to the
 * completion. The mutex guards the type and representation lists, and it is released before
 * handlers or completions run, so these may call back into the provider.
 */
#include "platform/extension/ItemProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>
#include <cerrno>
#include <cstring>

#include "platform/core/GlobalQueue.h"

namespace platform {
namespace {

// The type names the action hosts speak, for the MIME types they are given.
std::string typeForFile(const std::filesystem::path& file) {
    // The first entry the MIME type equals or descends from wins. The plain-text entry also
    // catches types derived from it, such as text/csv.
    static const std::pair<const char*, const char*> table[] = {
        {"application/pdf", ItemProvider::kTypePDF}, {"image/jpeg", "public.jpeg"}, {"image/png", "public.png"},
        {"image/tiff", "public.tiff"},               {"image/gif", "com.compuserve.gif"},
        {"image/bmp", "com.microsoft.bmp"},          {"text/plain", "public.plain-text"},
    };
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()));
    for (const auto& [name, type] : table) {
        if (mime.inherits(QString::fromLatin1(name))) return type;
    }
    if (mime.name().startsWith(QLatin1String("image/"))) return "public.image";
    return ItemProvider::kTypeData;
}

}  // namespace

std::shared_ptr<ItemProvider> ItemProvider::forFile(const std::filesystem::path& file) {
    auto provider = std::make_shared<ItemProvider>();
    // Filled in without the lock, since no other thread can hold this provider yet.
    provider->file_ = file;
    provider->fileTypes_ = {typeForFile(file)};
    return provider;
}

std::vector<std::string> ItemProvider::registeredTypeIdentifiers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> types = fileTypes_;
    for (const auto& representation : representations_) types.push_back(representation.type);
    return types;
}

bool ItemProvider::hasItemConformingToTypeIdentifier(std::string_view type) const {
    if (type == kTypeData) return true;
    // registeredTypeIdentifiers() takes the mutex itself, so it must not be held here. Identifiers
    // are compared as whole strings: a provider of "public.jpeg" answers false for "public.image".
    for (const auto& registered : registeredTypeIdentifiers()) {
        if (registered == type) return true;
    }
    return false;
}

std::optional<std::filesystem::path> ItemProvider::fileURL() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void ItemProvider::registerFileRepresentation(std::string type, FileOptions options, Visibility visibility,
                                              FileLoadHandler loadHandler) {
    std::lock_guard lock(mutex_);
    representations_.push_back({std::move(type), options, visibility, std::move(loadHandler)});
}

std::optional<ItemProvider::Representation> ItemProvider::representation(std::string_view type) const {
    std::lock_guard lock(mutex_);
    for (const auto& representation : representations_) {
        // The earliest registration for a type wins, and a request for kTypeData takes the first
        // one whatever its type. Returning a copy lets the caller run the handler without the
        // lock.
        if (representation.type == type || type == kTypeData) return representation;
    }
    return std::nullopt;
}

bool ItemProvider::hasFileRepresentationHandler(std::string_view type) const {
    return representation(type).has_value();
}

std::optional<Error> ItemProvider::readabilityError(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return Error::posix(errno, file);
    if (S_ISDIR(info.st_mode)) return Error::posix(EISDIR, file);
    // Pipes and devices would block or never end.
    if (!S_ISREG(info.st_mode)) return Error::posix(EINVAL, file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error::posix(errno, file);
    char byte;
    // Reading one byte brings out errors that a successful open does not show. An empty file gives
    // 0, which counts as readable.
    const ssize_t got = ::read(fd, &byte, 1);
    // Saved because close() may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (got < 0) return Error::posix(readError, file);
    return std::nullopt;
}

std::shared_ptr<Progress> ItemProvider::loadInPlaceFileRepresentation(std::string_view type,
                                                                      InPlaceCompletion completion) {
    if (auto registered = representation(type)) {
        return registered->loadHandler(
            [completion](std::optional<std::filesystem::path> url, bool, std::optional<Error> error) {
                // A handler's file is reported as not in place, whatever flag the handler itself
                // passes.
                completion(std::move(url), false, std::move(error));
            });
    }
    auto progress = std::make_shared<Progress>(1);
    const auto file = fileURL();
    if (!file || !hasItemConformingToTypeIdentifier(type)) {
        // This failure also arrives through the queue, so the completion is not called from inside
        // this function on either path without a handler.
        GlobalQueue::global().async([completion, progress] {
            progress->setCompletedUnitCount(1);
            completion(std::nullopt, false, Error(kErrorDomain, kUnavailableCoercionError));
        });
        return progress;
    }
    // The path is captured by value, so the task does not depend on the provider still being
    // alive.
    GlobalQueue::global().async([completion, progress, path = *file] {
        auto error = readabilityError(path);
        progress->setCompletedUnitCount(1);
        if (error) {
            completion(std::nullopt, false, std::move(error));
        } else {
            completion(path, true, std::nullopt);
        }
    });
    return progress;
}

std::shared_ptr<Progress> ItemProvider::loadFileRepresentation(std::string_view type, FileCompletion completion) {
    if (auto registered = representation(type)) return registered->loadHandler(std::move(completion));
    return loadInPlaceFileRepresentation(
        type, [completion](std::optional<std::filesystem::path> url, bool, std::optional<Error> error) {
            // The in-place flag is dropped here: a FileCompletion's second argument means
            // coordinated, and no coordination takes place.
            completion(std::move(url), false, std::move(error));
        });
}

}  // namespace platform
