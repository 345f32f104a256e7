/*
 * Drives the three action request handlers inside the test process, playing the part of the host
 * that calls them. request() hands a handler its items and returns the attachments it answers
 * with; among these are promises, providers whose file is made when somebody asks for it. ask()
 * then loads such a promise and waits for a file or an error. The tests therefore see two separate
 * phases, an immediate answer to the request and the later work on the handler's queue, and they
 * check names, counts, progress and errors in both.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>

#include "app/action/ActionPrograms.h"
#include "app/action/OCRActionRequestHandler.h"
#include "app/action/PDFAActionRequestHandler.h"
#include "app/action/SqueezeActionRequestHandler.h"
#include "platform/core/MainQueue.h"
#include "support/EventLoop.h"
#include "support/PdfFixtures.h"

using namespace vellumo;

namespace {

// Holds the answer to one promise. When arrived is false the wait ran out, and neither url nor
// error is set.
struct Delivery {
    bool arrived = false;
    std::optional<std::filesystem::path> url;
    std::optional<platform::Error> error;
};

// Asks a promise for its file, as a host does, and waits for the answer.
Delivery ask(const std::shared_ptr<platform::ItemProvider>& promise, std::shared_ptr<platform::Progress>* progress = nullptr) {
    // Shared with the callback, because an answer that comes after the two minutes are over would
    // otherwise write to a local variable that no longer exists.
    auto delivery = std::make_shared<Delivery>();
    auto asked = promise->loadFileRepresentation(
        platform::ItemProvider::kTypePDF,
        [delivery](std::optional<std::filesystem::path> url, bool, std::optional<platform::Error> error) {
            // The answer is moved to the main queue before it is stored, so the fields are not
            // written on whatever thread the callback happens to use.
            platform::MainQueue::async([delivery, url, error] {
                delivery->url = url;
                delivery->error = error;
                // Set last: it is the flag the wait looks at, and the other two fields must be
                // complete by then.
                delivery->arrived = true;
            });
        });
    // Stores what the provider returned even if that is null, which the test of a gone handler
    // relies on.
    if (progress) *progress = asked;
    testsupport::spinUntil([&] { return delivery->arrived; }, std::chrono::minutes(2));
    return *delivery;
}

// Plays one request through to its end and gives the attachments of the single returned item. An
// item without attachments comes back as an empty list, the same as no item.
std::vector<std::shared_ptr<platform::ItemProvider>> request(const std::shared_ptr<CommonActionRequestHandler>& handler,
                                                             std::vector<std::any> items) {
    auto context = std::make_shared<platform::ExtensionContext>(std::move(items));
    handler->beginRequest(context);
    EXPECT_TRUE(testsupport::spinUntil([&] { return context->isEnded(); }));
    const auto returned = context->returnedItems();
    EXPECT_EQ(returned.size(), 1u);
    // EXPECT_EQ above records a failure but goes on, so the list is checked before its first
    // element is used.
    if (returned.empty() || !returned[0]->attachments()) return {};
    return *returned[0]->attachments();
}

std::shared_ptr<platform::ExtensionItem> itemWith(std::vector<std::shared_ptr<platform::ItemProvider>> providers) {
    auto item = std::make_shared<platform::ExtensionItem>();
    item->setAttachments(std::move(providers));
    return item;
}

QString writePdf(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    actiontest::write(path, testsupport::makeNumberedPdf(1));
    return path;
}

}  // namespace

// Beside the source, a name gets the suffix of its variant; in replace mode the three variants
// agree on one name, which is the source's own wherever it can hold a PDF.
TEST(ActionRequestHandler, ResultNamesFollowTheVariantAndTheReplaceSetting) {
    auto squeeze = std::make_shared<SqueezeActionRequestHandler>();
    auto ocr = std::make_shared<OCRActionRequestHandler>();
    auto pdfa = std::make_shared<PDFAActionRequestHandler>();
    struct Case {
        const char* source;
        const char* beside;
        const char* replacing;
    };
    // Only the last extension is exchanged, so archive.tar.gz becomes archive.tar.pdf. In replace
    // mode Scan.PDF keeps its capitals, and a name without extension stays as it is.
    const Case cases[] = {{"Scan.PDF", "Scan.min.pdf", "Scan.PDF"},
                          {"photo.jpg", "photo.min.pdf", "photo.pdf"},
                          {"notes", "notes.min.pdf", "notes"},
                          {"archive.tar.gz", "archive.tar.min.pdf", "archive.tar.pdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::filesystem::path url = std::filesystem::path("/home/user/Documents") / c.source;
        {
            // Confined to a block of its own, so that this setting has ended before the opposite
            // one is made.
            actiontest::ReplaceSetting off(false);
            EXPECT_EQ(squeeze->newFileName(url), c.beside);
        }
        actiontest::ReplaceSetting on(true);
        // The handlers have three different types, so the list holds base class pointers; the
        // shared pointers above keep the objects alive meanwhile.
        for (auto* handler : std::initializer_list<CommonActionRequestHandler*>{squeeze.get(), ocr.get(), pdfa.get()}) {
            EXPECT_EQ(handler->newFileName(url), c.replacing);
        }
    }
    actiontest::ReplaceSetting off(false);
    EXPECT_EQ(ocr->newFileName("/x/Scan.PDF"), "Scan.searchable.pdf");
    EXPECT_EQ(pdfa->newFileName("/x/Scan.PDF"), "Scan.pdfa.pdf");
}

// Checks the first phase alone: which providers come back, in what order, and that no work has
// begun for them.
TEST(ActionRequestHandler, ARequestCompletesAtOnceWithTheReceivedProvidersAndOnePromisePerFile) {
    QTemporaryDir dir;
    const QString a = writePdf(dir, "a.pdf"), b = writePdf(dir, "b.pdf");
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing);
        actiontest::ReplaceSetting setting(replacing);
        auto handler = std::make_shared<SqueezeActionRequestHandler>();
        auto first = platform::ItemProvider::forFile(a.toStdString());
        auto second = platform::ItemProvider::forFile(b.toStdString());
        const auto returned = request(handler, {std::any(itemWith({first, second}))});
        // Two files in replace mode give two promises. Otherwise the two received providers come
        // first and two promises follow, which makes four.
        ASSERT_EQ(returned.size(), replacing ? 2u : 4u);
        // Index of the first promise: 0 when the list holds nothing else, 2 when the received
        // providers stand before them.
        const std::size_t promises = replacing ? 0 : 2;
        if (!replacing) {
            EXPECT_EQ(returned[0], first);
            EXPECT_EQ(returned[1], second);
        }
        for (std::size_t i = promises; i < returned.size(); ++i) {
            EXPECT_TRUE(returned[i]->hasFileRepresentationHandler(platform::ItemProvider::kTypePDF));
            EXPECT_EQ(returned[i]->registeredTypeIdentifiers(), std::vector<std::string>{"com.adobe.pdf"});
        }
        // Nothing runs before a promise is asked.
        EXPECT_EQ(handler->loadHandlerCallCount(a.toStdString()), 0);
        EXPECT_EQ(handler->queue().operationCount(), 0u);
    }
}

// The host must get an answer even when there is nothing to work on, so a request ends normally
// with an item that carries no attachments.
TEST(ActionRequestHandler, UnusableInputCompletesWithOneItemWithoutAttachments) {
    QTemporaryDir dir;
    actiontest::ReplaceSetting on(true);
    auto handler = std::make_shared<PDFAActionRequestHandler>();
    auto missing = platform::ItemProvider::forFile(dir.filePath("missing.pdf").toStdString());
    // Goes step by step deeper: no item, an object of the wrong type, an item without attachments,
    // one with an empty list, and a provider for a file that does not exist.
    const std::vector<std::vector<std::any>> inputs = {
        {},
        {std::any(std::string("not an item"))},
        {std::any(std::make_shared<platform::ExtensionItem>())},
        {std::any(itemWith({}))},
        {std::any(itemWith({missing}))},
    };
    for (const auto& input : inputs) EXPECT_TRUE(request(handler, input).empty());
}

// A promise is not used up by its first answer. The second call does the work again, and its file
// lies in another folder, so the first result is not overwritten.
TEST(ActionRequestHandler, APromiseAskedTwiceRunsAgainIntoAFreshFolder) {
    QTemporaryDir dir;
    const QString a = writePdf(dir, "a.pdf");
    actiontest::ReplaceSetting off(false);
    auto handler = std::make_shared<SqueezeActionRequestHandler>();
    const auto returned = request(handler, {std::any(itemWith({platform::ItemProvider::forFile(a.toStdString())}))});
    // Position 0 is the received provider and position 1 the promise for its result.
    ASSERT_EQ(returned.size(), 2u);
    std::shared_ptr<platform::Progress> progress;
    const Delivery first = ask(returned[1], &progress);
    const Delivery second = ask(returned[1]);
    ASSERT_TRUE(first.url && second.url);
    EXPECT_EQ(first.url->filename(), "a.min.pdf");
    EXPECT_NE(first.url->parent_path(), second.url->parent_path());
    EXPECT_TRUE(ocrtest::qpdfCheck(QString::fromStdString(first.url->string())));
    EXPECT_EQ(handler->loadHandlerCallCount(a.toStdString()), 2);
    EXPECT_FALSE(handler->hasActiveOperation(a.toStdString()));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->totalUnitCount(), 100);
    // The callback and the last progress step are not tied together, so the test waits for 100
    // instead of reading the value once.
    EXPECT_TRUE(testsupport::spinUntil([&] { return progress->completedUnitCount() == 100; }));
}

// Two errors with different origins: 999 comes from a handler that tried and failed, 998 from a
// promise whose handler has been destroyed.
TEST(ActionRequestHandler, AFileThatCannotBeHandledGives999AndAGoneHandler998) {
    QTemporaryDir dir;
    const QString notes = dir.filePath("notes.txt");
    actiontest::write(notes, "words only");
    actiontest::ReplaceSetting on(true);
    auto handler = std::make_shared<OCRActionRequestHandler>();
    const auto returned = request(handler, {std::any(itemWith({platform::ItemProvider::forFile(notes.toStdString())}))});
    ASSERT_EQ(returned.size(), 1u);
    std::shared_ptr<platform::Progress> progress;
    const Delivery failed = ask(returned[0], &progress);
    EXPECT_FALSE(failed.url);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), "Not able to handle file");
    EXPECT_EQ(failed.error->code(), 999);
    // Progress runs to its end after a failure too, so a host that displays it is not left with an
    // unfinished bar.
    EXPECT_TRUE(testsupport::spinUntil([&] { return progress->completedUnitCount() == 100; }));

    // Work still on the queue could keep using the handler, so it is finished before the test lets
    // go of it. The promise outlives the handler and has to answer alone.
    handler->queue().waitUntilAllOperationsAreFinished();
    handler.reset();
    // Starts as a real object, so the null found at the end must have been written by ask().
    std::shared_ptr<platform::Progress> none = std::make_shared<platform::Progress>();
    const Delivery gone = ask(returned[0], &none);
    ASSERT_TRUE(gone.error);
    EXPECT_EQ(gone.error->domain(), "Self deallocated");
    EXPECT_EQ(gone.error->code(), 998);
    EXPECT_EQ(none, nullptr);
}

TEST(ActionRequestHandler, ARefusedFileCarriesTheKitsReasonInIts999Error) {
    // Functions instead of finished handlers, as each combination of variant and input gets a
    // handler of its own.
    const std::pair<const char*, std::function<std::shared_ptr<CommonActionRequestHandler>()>> handlers[] = {
        {"squeeze", [] { return std::make_shared<SqueezeActionRequestHandler>(); }},
        {"OCR", [] { return std::make_shared<OCRActionRequestHandler>(); }},
        {"PDF/A", [] { return std::make_shared<PDFAActionRequestHandler>(); }},
    };
    const struct {
        const char* name;
        QByteArray content;
        const char* reason;
    } inputs[] = {
        {"notes.txt", "words only", "it is neither PDF nor image"},
        {"damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >>\ngarbage", "the PDF is damaged"},
    };
    actiontest::ReplaceSetting off(false);
    for (const auto& [variant, makeHandler] : handlers) {
        for (const auto& input : inputs) {
            auto handler = makeHandler();
            SCOPED_TRACE(std::string(variant) + " " + input.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(input.name);
            actiontest::write(path, input.content);
            const auto returned = request(handler, {std::any(itemWith({platform::ItemProvider::forFile(path.toStdString())}))});
            // With replacing off, one file gives the received provider and then its promise, hence
            // index 1 below.
            ASSERT_EQ(returned.size(), 2u);
            const Delivery failed = ask(returned[1]);
            ASSERT_TRUE(failed.error);
            EXPECT_EQ(failed.error->code(), 999);
            const QString reason = failed.error->userInfo().value(CommonActionRequestHandler::kFailureReasonKey).toString();
            // Compares the beginning only, which leaves room for details after the reason.
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(input.reason))) << reason.toStdString();
            // At the end of the round the temporary folder is deleted, so no operation may still
            // be working on the file in it.
            handler->queue().waitUntilAllOperationsAreFinished();
        }
    }
}
