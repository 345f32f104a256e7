#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Progress.h"

namespace platform {

// Something an extension receives or hands back: files (or promises of files)
// of registered types. A provider made for a file answers in-place loads with
// the file itself; a provider with a registered file representation runs its
// load handler when someone asks it for the file.
class ItemProvider : public std::enable_shared_from_this<ItemProvider> {
public:
    // URL, coordinated flag, error: exactly one of URL and error is given.
    using FileCompletion =
        std::function<void(std::optional<std::filesystem::path> url, bool coordinated, std::optional<Error> error)>;
    // URL, in-place flag, error.
    using InPlaceCompletion =
        std::function<void(std::optional<std::filesystem::path> url, bool isInPlace, std::optional<Error> error)>;
    using FileLoadHandler = std::function<std::shared_ptr<Progress>(FileCompletion completion)>;

    enum class FileOptions : int { none = 0, openInPlace = 1 };
    enum class Visibility : int { all = 0, team = 1, group = 2, ownProcess = 3 };

    static constexpr const char* kTypeData = "public.data";
    static constexpr const char* kTypePDF = "com.adobe.pdf";
    static constexpr const char* kErrorDomain = "ItemProviderErrorDomain";
    static constexpr long long kUnavailableCoercionError = -1000;

    ItemProvider() = default;
    // A provider for a file on disk; its type is found from its name and
    // content. The file is not read here.
    static std::shared_ptr<ItemProvider> forFile(const std::filesystem::path& file);

    std::vector<std::string> registeredTypeIdentifiers() const;
    // Every provider's content is data.
    bool hasItemConformingToTypeIdentifier(std::string_view type) const;
    // The file a provider made by forFile stands for.
    std::optional<std::filesystem::path> fileURL() const;

    void registerFileRepresentation(std::string type, FileOptions options, Visibility visibility,
                                    FileLoadHandler loadHandler);
    bool hasFileRepresentationHandler(std::string_view type) const;

    // The file itself, on a pool thread; an error when it is missing, not a
    // file or cannot be read. A registered representation is asked instead
    // when there is one for the type.
    std::shared_ptr<Progress> loadInPlaceFileRepresentation(std::string_view type, InPlaceCompletion completion);
    // The file of a registered representation (its load handler's progress),
    // or of the provider's own file.
    std::shared_ptr<Progress> loadFileRepresentation(std::string_view type, FileCompletion completion);

    // Why the file of forFile cannot be read, or none when it can.
    static std::optional<Error> readabilityError(const std::filesystem::path& file);

private:
    struct Representation {
        std::string type;
        FileOptions options;
        Visibility visibility;
        FileLoadHandler loadHandler;
    };
    std::optional<Representation> representation(std::string_view type) const;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::vector<std::string> fileTypes_;
    std::vector<Representation> representations_;
};

}  // namespace platform
