/*
 * Answers a request with promises of PDF files and does the work only when a promise is loaded.
 * beginRequest() resolves each attachment to a file and createModifiedFile() registers its
 * promise; loading that promise leads to loadHandler(), which queues the operation from
 * newOperation() and returns a progress. deliver() turns finished data, or the lack of it, into a
 * temporary file or an error. The call counts and active operations are shared between threads
 * under mutex_. The handler must be owned by a shared_ptr, because its callbacks hold it through
 * weak_from_this().
 */
#include "app/action/CommonActionRequestHandler.h"

#include <cxxabi.h>

#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <typeinfo>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ContextInfo.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/DispatchGroup.h"
#include "platform/core/MainQueue.h"
#include "platform/extension/TemporaryItems.h"

namespace vellumo {
namespace {

// Formats the types for the log: two types give ["a", "b"], an empty list gives [].
std::string typeList(const std::vector<std::string>& types) {
    std::string text = "[";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + types[i] + "\"";
    }
    return text + "]";
}

std::string errorText(const std::optional<platform::Error>& error) {
    return error ? error->description().toStdString() : "nil";
}

// "vellumokit::SqueezeOperation" -> "SqueezeOperation".
std::string className(const platform::Operation& operation) {
    int status = 0;
    const char* mangled = typeid(operation).name();
    // The demangled name is allocated with malloc, so it is copied into a string and then freed
    // here. If demangling fails, the mangled name is used and free() gets null, which it accepts.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

CommonActionRequestHandler::CommonActionRequestHandler() {
    keshkit::KeshLog::configureForExtension();
    vellumokit::setContext({UserDefaultsVellumo::kAppGroup, UserDefaultsVellumo::kCompanyGroup});
    queue_.setQualityOfService(platform::QualityOfService::userInitiated);
    // One operation at a time: files are worked on in turn, even when several promises are loaded
    // together.
    queue_.setMaxConcurrentOperationCount(1);
    log().info("init");
}

CommonActionRequestHandler::~CommonActionRequestHandler() = default;

std::string CommonActionRequestHandler::urlText(const std::filesystem::path& url) {
    return QUrl::fromLocalFile(QString::fromStdString(url.string())).toString(QUrl::FullyEncoded).toStdString();
}

void CommonActionRequestHandler::logInfo(const std::string& line) { log().info(line); }
void CommonActionRequestHandler::logWarning(const std::string& line) { log().warning(line); }

int CommonActionRequestHandler::loadHandlerCallCount(const std::filesystem::path& url) const {
    std::lock_guard lock(mutex_);
    // find() rather than operator[], which would add an entry for a file that was never loaded.
    auto found = loadHandlerCallCount_.find(url);
    return found == loadHandlerCallCount_.end() ? 0 : found->second;
}

// True from the moment loadHandler() stores the operation until its completion erases it, so also
// while it waits in the queue.
bool CommonActionRequestHandler::hasActiveOperation(const std::filesystem::path& url) const {
    std::lock_guard lock(mutex_);
    return activeOperations_.count(url) > 0;
}

void CommonActionRequestHandler::beginRequest(std::shared_ptr<platform::ExtensionContext> context) {
    log().info("🚀 beginRequest started");
    UserDefaultsVellumo::dump(UserDefaultsVellumo::shared());
    const auto& inputItems = context->inputItems();
    log().info("📥 Input items count: " + std::to_string(inputItems.size()));

    // The pointer form of any_cast gives null for another type instead of throwing. Anything but
    // exactly one input item is treated the same way.
    const std::shared_ptr<platform::ExtensionItem>* item =
        inputItems.size() == 1 ? std::any_cast<std::shared_ptr<platform::ExtensionItem>>(&inputItems.front()) : nullptr;
    // The order matters: each test guards the next, from the cast through the shared pointer and
    // the optional list to the list's content.
    if (!item || !*item || !(*item)->attachments() || (*item)->attachments()->empty()) {
        // Nothing this handler can work on: the host gets one item without attachments.
        if (item && *item && (*item)->attachments()) {
            log().info("📎 Attachments count: 0");
        }
        log().warning("❌ Expected one extension item with attachments");
        auto empty = std::make_shared<platform::ExtensionItem>();
        empty->setAttachments(std::vector<std::shared_ptr<platform::ItemProvider>>{});
        // Even the empty reply goes through the main queue, as the normal one does.
        platform::MainQueue::async([context, empty] { context->completeRequestReturningItems({empty}, {}); });
        return;
    }
    const auto attachments = *(*item)->attachments();
    log().info("📎 Attachments count: " + std::to_string(attachments.size()));

    // Read once per request, so all its attachments are treated alike here.
    const bool shouldReplace = UserDefaultsVellumo::shared().boolForKey(vellumokit::ActionReplace);
    struct Shared {
        std::mutex mutex;
        std::vector<std::shared_ptr<platform::ItemProvider>> outputAttachments;
    };
    // On the heap and shared, because the load callbacks can run after this method has returned,
    // and on other threads.
    auto shared = std::make_shared<Shared>();
    // Without replacement the originals stay in the reply: two files that both load give four
    // attachments, against two with replacement.
    if (!shouldReplace) shared->outputAttachments = attachments;
    log().info(std::string("🔄 shouldReplace: ") + (shouldReplace ? "true" : "false") +
               ", initial outputAttachments: " + std::to_string(shared->outputAttachments.size()));

    platform::DispatchGroup group;
    std::weak_ptr<CommonActionRequestHandler> weakSelf = weak_from_this();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const auto& provider = attachments[i];
        const std::string index = std::to_string(i);
        // Entered before the load starts, so the group cannot become empty while a load is
        // outstanding. The callback leaves it on success and on failure alike; a missed leave
        // would hold back the reply for good.
        group.enter();
        log().info("📎 [" + index + "] Processing attachment: " + typeList(provider->registeredTypeIdentifiers()));
        provider->loadInPlaceFileRepresentation(
            keshkit::kUTTypeData,
            [index, group, shared, weakSelf](std::optional<std::filesystem::path> url, bool,
                                             std::optional<platform::Error> error) mutable {
                log().info("📂 [" + index + "] loadInPlaceFileRepresentation callback - url: " +
                           (url ? urlText(*url) : std::string("nil")) + ", error: " + errorText(error));
                if (!url) {
                    log().warning("❌ [" + index + "] loadInPlaceFileRepresentation error=" + errorText(error));
                } else {
                    log().info("✅ [" + index + "] Got source URL: " + urlText(*url));
                    // If the handler is gone, the file gets no promise, but the group is still
                    // left below.
                    if (auto self = weakSelf.lock()) {
                        auto promise = self->createModifiedFile(*url);
                        // Taken only for the append. Promises are added in the order the callbacks
                        // arrive, which need not be that of the attachments.
                        std::lock_guard lock(shared->mutex);
                        shared->outputAttachments.push_back(std::move(promise));
                    }
                }
                log().info("📎 [" + index + "] Leaving dispatch group");
                group.leave();
            });
    }
    // Runs on the main queue once every enter has its leave. Files that failed to load have added
    // nothing, so the reply can hold fewer promises than there were attachments.
    group.notify(
        [context, shared] {
            std::vector<std::shared_ptr<platform::ItemProvider>> output;
            {
                std::lock_guard lock(shared->mutex);
                output = shared->outputAttachments;
            }
            log().info("🏁 All attachments processed, completing request with " + std::to_string(output.size()) +
                       " items");
            auto item = std::make_shared<platform::ExtensionItem>();
            item->setUserInfo({{platform::ExtensionItem::kAttachmentsKey, std::any(output)}});
            item->setAttachments(output);
            log().info("✅ Calling context.completeRequest");
            context->completeRequestReturningItems({item}, {});
            log().info("✅ completeRequest called successfully");
        },
        platform::MainQueue::executor());
}

// Does no work on the file; it only registers the closure that starts the work when somebody asks
// for the PDF.
std::shared_ptr<platform::ItemProvider> CommonActionRequestHandler::createModifiedFile(const std::filesystem::path& url) {
    log().info("🔧 createModifiedFile for: " + urlText(url));
    auto provider = std::make_shared<platform::ItemProvider>();
    std::weak_ptr<CommonActionRequestHandler> weakSelf = weak_from_this();
    provider->registerFileRepresentation(
        keshkit::kUTTypePDF, platform::ItemProvider::FileOptions::openInPlace, platform::ItemProvider::Visibility::all,
        [weakSelf, url](FileCompletion completion) -> std::shared_ptr<platform::Progress> {
            auto self = weakSelf.lock();
            // Starts at 1 so that a vanished handler, which has no counter to read, is logged as a
            // first call and not as a loop.
            int count = 1;
            if (self) {
                // The lock ends with this block, because loadHandler() takes the same mutex
                // further down.
                std::lock_guard lock(self->mutex_);
                count = ++self->loadHandlerCallCount_[url];
            }
            log().info("📄 loadHandler called for: " + urlText(url) + " (call #" + std::to_string(count) + ")");
            // A repeated load is only logged; the work is then done again.
            if (count > 1) {
                log().warning("⚠️ LOOP DETECTED: loadHandler called " + std::to_string(count) + " times for " +
                              urlText(url));
            }
            if (!self) {
                log().warning("❌ self is nil in loadHandler");
                // The requester still gets its answer. failureLine() in the action program words
                // this domain as work that ended before its result was ready.
                completion(std::nullopt, false, platform::Error(kSelfDeallocated, 998));
                return nullptr;
            }
            return self->loadHandler(url, std::move(completion));
        });
    return provider;
}

std::shared_ptr<platform::Progress> CommonActionRequestHandler::loadHandler(const std::filesystem::path& url,
                                                                           FileCompletion completion) {
    // Begun before the operation exists and ended only in its completion callback, so it also
    // covers the time spent waiting in the queue.
    auto activity = platform::ProcessInfo::processInfo().beginActivity(
        platform::ProcessInfo::kActivityUserInitiated, "Processing PDF file: " + url.filename().string());
    log().info("🔒 Started ProcessInfo activity to prevent termination");

    std::weak_ptr<CommonActionRequestHandler> weakSelf = weak_from_this();
    // The callback holds the handler weakly, yet ends the activity and passes on the result even
    // when the handler is gone.
    auto operation = newOperation(
        url, [activity, weakSelf, url, completion](std::optional<std::filesystem::path> result, bool coordinated,
                                                   std::optional<platform::Error> error) {
            log().info("🔓 Operation completed, ending ProcessInfo activity");
            platform::ProcessInfo::processInfo().endActivity(activity);
            if (auto self = weakSelf.lock()) {
                // The entry goes before the requester is told, so hasActiveOperation() is already
                // false by then. The lock is released before `completion` runs, which leaves it
                // free to call back into the handler.
                std::lock_guard lock(self->mutex_);
                self->activeOperations_.erase(url);
            }
            completion(std::move(result), coordinated, std::move(error));
        });
    {
        std::lock_guard lock(mutex_);
        // Stored before the operation is queued. The other way round, a quick operation could
        // finish first, find nothing to erase and leave its entry behind. A second load of the
        // same file overwrites the first one's entry.
        activeOperations_[url] = {operation, activity};
    }

    auto parent = std::make_shared<platform::Progress>(100);
    parent->setCancellable(false);
    parent->setPausable(false);
    // An operation that reports no progress leaves the parent without updates from here.
    if (auto withProgress = std::dynamic_pointer_cast<platform::OperationWithProgress>(operation)) {
        // Weak, because the parent will own the observation and with it this lambda; a strong
        // pointer would make a cycle that is never freed.
        std::weak_ptr<platform::Progress> weakParent = parent;
        auto own = withProgress->progress();
        platform::Observation observation = own->observeFractionCompleted(
            [weakParent](double fraction) {
                // Truncates to whole percent: 0.421 and 0.427 both give 42, and the second is
                // dropped below as no change.
                const auto percent = static_cast<std::int64_t>(100 * fraction);
                platform::MainQueue::async([weakParent, percent] {
                    auto parent = weakParent.lock();
                    if (!parent || parent->completedUnitCount() == percent) return;
                    parent->setCompletedUnitCount(percent);
                    log().debug("📊 Progress: " + std::to_string(percent) + "%");
                });
            },
            true);
        // Ties the observation to the parent's lifetime; as a local it would end with this block.
        parent->setAssociatedObject("progressObservation",
                                    std::make_shared<platform::Observation>(std::move(observation)));
    }
    log().info("🔄 Adding operation to queue: " + className(*operation));
    queue_.addOperation(operation);
    log().info("📊 Returning parent progress with totalUnitCount: " + std::to_string(parent->totalUnitCount()));
    return parent;
}

// Works out the path only; deliver() writes the file. `error` may be null, in which case a failure
// is just logged.
std::optional<std::filesystem::path> CommonActionRequestHandler::resultFileUrl(const std::filesystem::path& url,
                                                                               platform::Error* error) {
    platform::Error failure;
    auto folder = platform::TemporaryItems::newItemReplacementDirectory(&failure);
    if (!folder) {
        log().warning("resultFileUrl error=" + failure.description().toStdString());
        if (error) *error = failure;
        return std::nullopt;
    }
    return *folder / newFileName(url);
}

std::string CommonActionRequestHandler::resultName(const std::filesystem::path& url, const std::string& suffix) const {
    log().info("New file name for url=" + urlText(url));
    const std::filesystem::path name = url.filename();
    // Drops the dot. The has_extension() test is needed because substr(1) throws on an empty
    // string.
    const std::string extension = name.has_extension() ? name.extension().string().substr(1) : std::string();
    if (UserDefaultsVellumo::shared().boolForKey(vellumokit::ActionReplace)) {
        std::string lower = extension;
        // Takes an unsigned char because tolower() is undefined for negative values, which bytes
        // of a UTF-8 name can have as plain char.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // A replaced image changes its extension, "scan.PNG" to "scan.pdf", while "a.PDF" and a
        // name without an extension stay as they are.
        if (!extension.empty() && lower != "pdf") return name.stem().string() + ".pdf";
        return name.string();
    }
    // Only the last extension gives way: with the suffix ".min.pdf", "a.b.png" becomes
    // "a.b.min.pdf" and "README" becomes "README.min.pdf".
    return (extension.empty() ? name.string() : name.stem().string()) + suffix;
}

void CommonActionRequestHandler::completeProgress(platform::Progress& progress, const std::string& line) {
    progress.setCompletedUnitCount(progress.totalUnitCount());
    log().info(line + std::to_string(progress.completedUnitCount()) + "/" + std::to_string(progress.totalUnitCount()));
}

// Calls `completion` exactly once on each path: without data, after a successful write, and after
// a failure to make the folder or write the file.
void CommonActionRequestHandler::deliver(const std::optional<QByteArray>& data, const std::string& failureReason,
                                         const std::filesystem::path& url, const FileCompletion& completion,
                                         const CompletionLines& lines) {
    if (!data) {
        log().warning("❌ Did not return content for " + urlText(url));
        // The host tells the user why beside its own words for the failure.
        QVariantMap why;
        // failureLine() reads this key first; without it, it falls back to the captured log lines.
        if (!failureReason.empty()) why.insert(kFailureReasonKey, QString::fromStdString(failureReason));
        completion(std::nullopt, false, platform::Error(kNotAbleToHandleFile, 999, why));
        return;
    }
    log().info(lines.gotData + std::to_string(data->size()) + " bytes");
    platform::Error error;
    auto target = resultFileUrl(url, &error);
    if (target) {
        // QSaveFile writes to a temporary file and renames it on commit, so no half-written result
        // appears under the target name; without a commit the data is discarded.
        QSaveFile file(QString::fromStdString(target->string()));
        // The byte count is compared so that a short write counts as a failure and is not
        // committed.
        if (file.open(QIODevice::WriteOnly) && file.write(*data) == data->size() && file.commit()) {
            log().info(lines.written + urlText(*target));
            completion(*target, false, std::nullopt);
            return;
        }
        // Replaces the still empty error while `file` is in scope to give its text. When the
        // folder could not be made, resultFileUrl() has already filled in the error.
        error = platform::Error(QStringLiteral("NSCocoaErrorDomain"), 512,
                                {{QStringLiteral("NSLocalizedDescription"), file.errorString()}});
    }
    log().warning(lines.error + error.description().toStdString());
    completion(std::nullopt, false, error);
}

}  // namespace vellumo
