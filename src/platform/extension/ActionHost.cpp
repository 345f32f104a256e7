/*
 * Runs an extension's action on files named on a command line, one after another, playing the part
 * of the host application. For a file it hands the handler a request, looks for a PDF promise
 * among the returned items, loads it while showing progress, and then places the result. The
 * handler and the loader answer through callbacks, so the main thread keeps processing events
 * until an Answer has arrived. The run's temporary folder is made before the first file and
 * removed after the last.
 */
#include "platform/extension/ActionHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <mutex>

#include "platform/core/ByteCountFormatter.h"
#include "platform/core/MainQueue.h"
#include "platform/extension/ItemProvider.h"
#include "platform/extension/TemporaryItems.h"
#include "platform/extension/TerminalProgress.h"

namespace platform {
namespace {

// What the callbacks of one file hand back to the main thread.
struct Answer {
    std::mutex mutex;
    // Set last under the mutex, so a waiter that sees it true also sees the other fields filled.
    bool arrived = false;
    std::optional<std::filesystem::path> url;
    std::optional<Error> error;
    ExtensionContext::Items items;

    // fill runs with the mutex held, so it must not call set or hasArrived on the same answer.
    void set(std::function<void(Answer&)> fill) {
        {
            std::lock_guard lock(mutex);
            fill(*this);
            arrived = true;
        }
        // Wakes the waiting loop, whichever thread this is.
        MainQueue::async([] {});
    }
    bool hasArrived() {
        std::lock_guard lock(mutex);
        return arrived;
    }
};

// Must run on the main thread, as that is where the empty job from set ends the wait. Other events
// only cause another look at the flag.
void waitFor(Answer& answer) {
    while (!answer.hasArrived()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::string describe(const Error& error) {
    // The localized text is meant for people and comes first; the general description fills in
    // when it is empty.
    const QString text = error.userInfo().value(QStringLiteral("NSLocalizedDescription")).toString();
    return text.isEmpty() ? error.description().toStdString() : text.toStdString();
}

std::string size(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    // An unreadable size becomes "?" so that a report about a placed file can still be printed.
    return error ? std::string("?") : ByteCountFormatter::stringFromByteCount(static_cast<std::int64_t>(bytes)).toStdString();
}

}  // namespace

ActionHost::ActionHost(std::shared_ptr<ExtensionRequestHandling> handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

std::string ActionHost::printable(const std::string& text) { return TerminalProgress::printable(text); }

ActionHost::FileOutcome ActionHost::process(const std::string& argument) {
    FileOutcome outcome;
    std::error_code fsError;
    const std::filesystem::path input = std::filesystem::absolute(argument, fsError).lexically_normal();
    auto provider = ItemProvider::forFile(input);
    auto item = std::make_shared<ExtensionItem>();
    item->setAttachments(std::vector<std::shared_ptr<ItemProvider>>{provider});

    Answer request;
    // The callback holds a reference to the local request, which is why waitFor must come before
    // anything that could leave this function.
    auto context = std::make_shared<ExtensionContext>(
        std::vector<std::any>{item}, [&request](const ExtensionContext::Items& items, const std::optional<Error>& error) {
            request.set([&](Answer& answer) {
                answer.items = items;
                answer.error = error;
            });
        });
    handler_->beginRequest(context);
    waitFor(request);

    std::shared_ptr<ItemProvider> promise;
    for (const auto& returned : request.items) {
        if (!returned->attachments()) continue;
        for (const auto& attachment : *returned->attachments()) {
            // The handler may hand the input's own provider back; that is not a result. If several
            // attachments qualify, the last one is taken.
            if (attachment != provider && attachment->hasFileRepresentationHandler(ItemProvider::kTypePDF)) {
                promise = attachment;
            }
        }
    }
    if (!promise) {
        // Tells a file that could not be read from one that was readable but for which the handler
        // promised no PDF.
        auto error = ItemProvider::readabilityError(input);
        outcome.message = error ? "cannot read the file: " + describe(*error) : "the file gave no result";
        return outcome;
    }

    TerminalProgress terminal = options_.progressBar ? TerminalProgress(options_.err, *options_.progressBar)
                                                     : TerminalProgress(options_.err);
    terminal.begin(argument);
    Answer file;
    auto progress = promise->loadFileRepresentation(
        ItemProvider::kTypePDF,
        [&file](std::optional<std::filesystem::path> url, bool, std::optional<Error> error) {
            file.set([&](Answer& answer) {
                answer.url = std::move(url);
                answer.error = std::move(error);
            });
        });
    Observation watching;
    if (progress) {
        watching = progress->observeFractionCompleted(
            [&terminal](double fraction) {
                // Cut to whole percent, so 0.426 shows as 42.
                const int percent = static_cast<int>(fraction * 100);
                // Progress may be reported from another thread; the bar is drawn from the main
                // thread only.
                if (MainQueue::isMainThread()) terminal.update(percent);
            },
            true);
    }
    waitFor(file);
    // Updates posted before the answer still arrive; they are drawn, then the bar goes.
    QCoreApplication::processEvents();
    // The observer refers to terminal, so watching stops before the bar is ended.
    watching.invalidate();
    terminal.end();

    if (!file.url) {
        std::optional<std::string> better;
        if (file.error && options_.describeFailure) better = options_.describeFailure(input, *file.error);
        // The hook's wording comes first, then the error's own text, then "no result" when there
        // is no error either.
        outcome.message = better ? *better : (file.error ? describe(*file.error) : "no result");
        return outcome;
    }
    const std::filesystem::path result = *file.url;
    std::error_code sizeError;
    const auto inputSize = std::filesystem::file_size(input, sizeError);
    const auto resultSize = std::filesystem::file_size(result, sizeError);
    // Equal sizes count as no reduction: 1000 bytes to 1000 bytes writes nothing. If a size cannot
    // be read, the result is placed anyway.
    if (options_.onlySmallerResults && !sizeError && resultSize >= inputSize) {
        outcome.status = Status::noReduction;
        outcome.message = "no reduction, nothing written";
    } else {
        // Measured before placing, because placing may replace the input and its old size would be
        // lost.
        const std::string before = size(input);
        auto placed = ResultPlacement::place(input, result, options_.validator);
        if (placed.placed) {
            outcome.status = Status::done;
            outcome.destination = placed.destination;
            const std::string sizes = " (" + before + " → " + size(placed.destination) + ")";
            outcome.message = (placed.replacedInput ? std::string("replaced") : placed.destination.string()) + sizes;
        } else {
            outcome.message = placed.error;
        }
    }
    // Runs whether or not the result was placed, so nothing may use result's path after this.
    TemporaryItems::removeItemReplacementDirectory(result.parent_path());
    return outcome;
}

int ActionHost::run(const std::vector<std::string>& arguments) {
    TemporaryItems::removeStaleRunFolders();
    Error error;
    // Without a private folder no file is touched, and the exit code is 1.
    if (!TemporaryItems::beginRun(&error)) {
        std::fprintf(options_.err, "%s: no private temporary folder: %s\n", options_.programName.c_str(),
                     error.description().toStdString().c_str());
        return 1;
    }
    int failures = 0;
    for (const auto& argument : arguments) {
        if (options_.fileBegan) options_.fileBegan(argument);
        FileOutcome outcome = process(argument);
        if (options_.fileEnded) options_.fileEnded(argument, outcome);
        const std::string name = printable(argument);
        // A file without reduction is not a failure: it goes to the normal output and leaves the
        // exit code alone. With three files of which one failed and one gave no reduction,
        // failures is 1 and run returns 1.
        if (outcome.status == Status::failed) {
            ++failures;
            std::fprintf(options_.err, "%s: %s: %s\n", options_.programName.c_str(), name.c_str(),
                         printable(outcome.message).c_str());
            std::fflush(options_.err);
        } else {
            std::fprintf(options_.out, "%s: %s\n", name.c_str(), printable(outcome.message).c_str());
            // Flushed per file so that lines on out and err keep the order of the files when both
            // go to one terminal.
            std::fflush(options_.out);
        }
    }
    // Comes after the last file, since results are loaded and placed while the run is open.
    TemporaryItems::removeRunFolder();
    return failures == 0 ? 0 : 1;
}

}  // namespace platform
