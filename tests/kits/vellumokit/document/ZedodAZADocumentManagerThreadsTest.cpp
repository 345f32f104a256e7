/*
 * Checks the manager under concurrent use, the way it reports changes, and what undo and metadata
 * updates do to its pages. Worker threads call the manager directly, while delegate calls and undo
 * registration for their changes arrive on the main thread, so the tests spin the event loop until
 * they have come. The stress test makes each recognised text equal to the id of its page, which
 * lets a single snapshot reveal mixed-up pages. The later tests follow ids, identities and texts
 * through undo, redo and commit.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QUndoStack>
#include <atomic>
#include <random>
#include <thread>
#include <unordered_set>

#include "kits/vellumokit/PdfOracles.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"
#include "support/EventLoop.h"
#include "support/PdfFixtures.h"

using namespace vellumokit;

namespace {

std::vector<std::string> idsOf(const ZedodAZADocumentManager& manager) {
    std::vector<std::string> ids;
    for (const auto& meta : manager.pageMetas()) ids.push_back(meta.id);
    return ids;
}

// Every snapshot is whole: its pages and metas name the same pages in the same
// order, and a recognised text written for a page names that page.
bool consistent(const ZedodAZADocument& document) {
    const auto& metas = document.sharedMetas();
    if (metas.size() != document.pages().size()) return false;
    for (size_t i = 0; i < metas.size(); ++i) {
        if (metas[i]->id != document.pages()[i]->id()) return false;
        // Holds because the writers in the stress test store meta->id as the text; a text landing
        // on another page would differ from that page's id.
        if (metas[i]->foundPage && metas[i]->foundPage->text != metas[i]->id) return false;
    }
    return true;
}

}  // namespace

TEST(ZedodAZADocumentManagerThreads, EightThreadsChangingAndReadingStayConsistent) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(20)));
    auto onePage = ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1, 500));
    ASSERT_TRUE(onePage);
    const QImage image = testsupport::makeTestImage(40, 30, 72, false);

    std::atomic<int> added{0};
    std::atomic<int> deleted{0};
    std::atomic<int> inconsistent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own generator, as std::mt19937 may not be shared without a lock.
            // The fixed seeds, 1 for thread 0 and 7920 for thread 1, give the same random numbers
            // on each run, though the interleaving still varies.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            for (int step = 0; step < 60; ++step) {
                // No more than a hint: other threads may change the page count before it is used.
                // An index can thus be out of range, so refused calls are expected and just the
                // successful ones are counted.
                const auto count = static_cast<std::int64_t>(manager.pageMetas().size());
                auto any = [&](std::int64_t n) {
                    // With no pages left this gives 0 and avoids a division by zero; any(20) gives
                    // 0 to 19.
                    return n <= 0 ? std::int64_t{0} : static_cast<std::int64_t>(random() % static_cast<unsigned>(n));
                };
                switch (random() % 9) {
                case 0:
                    if (manager.insert(ZedodAZAPageImage(image), any(count + 1), {})) ++added;
                    break;
                case 1:
                    added += static_cast<int>(manager.insert(*onePage, random() % 2 ? 0 : -1).size());
                    break;
                case 2:
                    if (manager.deletePage(any(count))) ++deleted;
                    break;
                case 3:
                    manager.rotate(any(count), random() % 2 == 0);
                    break;
                case 4:
                    // Both picks can be the same page, and the unique-id check at the end shows
                    // that it is not doubled.
                    manager.move({any(count), any(count)}, any(count + 1));
                    break;
                case 5:
                case 6:
                    // The copy can be out of date when it is written back: if the page was deleted
                    // meanwhile, the update is refused, so its result is not tested.
                    if (auto meta = manager.meta(any(count))) {
                        SmartFoundPage found;
                        found.text = meta->id;
                        meta->foundPage = found;
                        manager.updateMeta(*meta, random() % 2 == 0);
                    }
                    break;
                case 7:
                    if (t == 0) manager.commit(); else manager.byteCount();
                    break;
                default:
                    break;
                }
                // The check works on one snapshot, which must hold together whatever other threads
                // change meanwhile. The pageMetas() call below takes a later one.
                if (!consistent(*manager.document())) ++inconsistent;
                for (const auto& meta : manager.pageMetas()) {
                    if (meta.foundPage && meta.foundPage->text != meta.id) ++inconsistent;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(inconsistent.load(), 0);
    const auto ids = idsOf(manager);
    // No successful insert or delete may be lost: with 50 added and 30 deleted, 40 pages remain.
    EXPECT_EQ(static_cast<int>(ids.size()), 20 + added.load() - deleted.load());
    EXPECT_EQ(std::unordered_set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "ids stay unique";
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(manager.pageIndex(ids[i]), static_cast<std::int64_t>(i));

    ASSERT_TRUE(manager.commit());
    auto data = manager.document()->data();
    ASSERT_TRUE(data);
    auto check = pdforacles::qpdfCheck(*data);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    ZedodAZADocumentManager reopened;
    ASSERT_TRUE(reopened.read(*data));
    EXPECT_EQ(idsOf(reopened), ids);
    EXPECT_TRUE(consistent(*reopened.document()));
    EXPECT_EQ(pdforacles::pageTexts(*data).size(), ids.size());
}

namespace {

// Counts the calls and remembers whether one came off the main thread. The flag is set before the
// count rises, so a test that has seen the count can rely on the flag. Both are atomic because a
// misplaced call would come from another thread.
class RecordingDelegate : public ZedodAZADocumentManagerDelegate {
public:
    std::atomic<int> calls{0};
    std::atomic<bool> offMainThread{false};
    void managerDidChangeDocument() override {
        if (!platform::MainQueue::isMainThread()) offMainThread = true;
        ++calls;
    }
};

}  // namespace

TEST(ZedodAZADocumentManagerThreads, DelegateAndNotificationsComeAfterTheChange) {
    ZedodAZADocumentManager manager;
    auto delegate = std::make_shared<RecordingDelegate>();
    manager.setDelegate(delegate);
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(2)));
    // Reading reports a change too. It is waited for and the count cleared, so that the deletion
    // below is counted alone.
    testsupport::spinUntil([&] { return delegate->calls >= 1; });
    delegate->calls = 0;

    std::atomic<int> content{0};
    std::atomic<int> bytes{0};
    std::atomic<std::int64_t> countSeen{-1};
    auto& center = platform::NotificationCenter::defaultCenter();
    // This observer runs on the main queue. The next one has no executor and can run on the worker
    // that posts, hence the atomic counters.
    platform::ObserverToken contentToken(center.addObserver(PDFDocumentContentChanged, &manager,
                                                            platform::MainQueue::executor(),
                                                            [&](const platform::Notification&) {
                                                                // The change is visible when it arrives.
                                                                countSeen = manager.document()->pageCount();
                                                                ++content;
                                                            }));
    platform::ObserverToken bytesToken(center.addObserver(PDFDocumentBytesChanged, &manager, nullptr,
                                                          [&](const platform::Notification&) { ++bytes; }));

    std::thread worker([&] { manager.deletePage(0); });
    // The main thread is blocked here, so deletePage must return without waiting for the main
    // queue. The delegate and the content observer get their turn in the spin that follows.
    worker.join();
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate->calls == 1 && content == 1; }));
    EXPECT_FALSE(delegate->offMainThread);
    EXPECT_EQ(countSeen.load(), 1);
    EXPECT_EQ(bytes.load(), 1);

    // A metadata update changes the bytes only.
    auto meta = *manager.meta(std::int64_t{0});
    meta.squeezeMode = "screen";
    ASSERT_TRUE(manager.updateMeta(meta, false));
    ASSERT_TRUE(manager.commit());
    // A call that should not come cannot be waited for, so the loop runs for a fixed time. The
    // three byte notifications are the deletion, the update and the commit.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(content.load(), 1);
    EXPECT_EQ(delegate->calls.load(), 1);
    EXPECT_EQ(bytes.load(), 3);
}

TEST(ZedodAZADocumentManagerThreads, UndoCoversPageChangesButNotMetadata) {
    QUndoStack stack;
    ZedodAZADocumentManager manager;
    manager.setUndoManager(&stack);
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(3)));
    const auto original = idsOf(manager);
    auto texts = [&] { return pdforacles::pageTexts(*manager.data()); };

    // Changes made on a task thread are registered on the main thread.
    auto source = ZedodAZADocument::fromData(testsupport::makeNumberedPdf(2, 101));
    std::vector<std::string> added;
    std::thread worker([&] { added = manager.insert(*source, 1); });
    worker.join();
    ASSERT_TRUE(testsupport::spinUntil([&] { return stack.count() == 1; }));
    stack.undo();
    EXPECT_EQ(idsOf(manager), original);
    stack.redo();
    EXPECT_EQ(manager.pageIndex(added[0]), 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "Page 101", "Page 102", "Page 2", "Page 3"}));

    // Index 4 is Page 3, the last of the five. It gets a text but no words, so the written page
    // still reads "Page 3".
    auto meta = *manager.meta(std::int64_t{4});
    SmartFoundPage found;
    found.text = "kept";
    meta.foundPage = found;
    ASSERT_TRUE(manager.updateMeta(meta, true));
    ASSERT_TRUE(manager.rotate(4, true));
    ASSERT_TRUE(manager.deletePage(4));
    // Four pages are left after the deletion, so 4 is the end. The stack then holds insert,
    // rotate, delete and move.
    ASSERT_TRUE(manager.move({0}, 4));
    ASSERT_TRUE(testsupport::spinUntil([&] { return stack.count() == 4; })) << "the meta update is not undoable";
    EXPECT_EQ(texts(), (std::vector<std::string>{"Page 101", "Page 102", "Page 2", "Page 1"}));

    stack.undo();  // move
    EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "Page 101", "Page 102", "Page 2"}));
    stack.undo();  // delete: the page comes back with its meta and its rotation
    ASSERT_EQ(manager.pageIndex(meta.id), 4);
    EXPECT_EQ(manager.meta(meta.id)->foundPage, meta.foundPage);
    EXPECT_EQ(manager.document()->page(4)->rotation(), 270);
    stack.undo();  // rotate
    EXPECT_EQ(manager.document()->page(4)->rotation(), 0);
    // Rotate and delete are done again, so the page is gone once more. The three undos after that
    // take back the delete, the rotation and the insert.
    stack.redo();
    stack.redo();
    EXPECT_EQ(manager.pageIndex(meta.id), NotFound);
    stack.undo();
    stack.undo();
    stack.undo();  // the insert
    EXPECT_EQ(idsOf(manager), original);
    EXPECT_EQ(manager.meta(meta.id)->foundPage, meta.foundPage) << "undo does not take back metadata";

    // Undo survives a commit.
    stack.redo();
    ASSERT_TRUE(manager.commit());
    stack.undo();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
    EXPECT_EQ(pdforacles::qpdfCheck(*manager.data()).exitCode, 0);
}

TEST(ZedodAZADocumentManagerThreads, AnImageTurnsAPdfPageIntoAnImagePage) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(2)));
    const auto identity = manager.document()->page(1)->identity();
    auto meta = *manager.meta(std::int64_t{1});
    ASSERT_TRUE(meta.page);
    meta.image = ZedodAZAPageImage(testsupport::makeTestImage(200, 100, 100, true));
    // At 100 dpi the image by itself would make 144 x 72 points. The size given here wins and
    // becomes the media box, in the same 2 to 1 shape.
    meta.size = QSizeF(595, 297.5);
    meta.page.reset();
    meta.pageFlag = false;
    ASSERT_TRUE(manager.updateMeta(meta, false));
    auto after = *manager.meta(meta.id);
    EXPECT_FALSE(after.page);
    ASSERT_TRUE(after.image);
    EXPECT_EQ(after.image->pixelSize(), QSize(200, 100));
    EXPECT_TRUE(manager.document()->page(1)->isImagePage());
    EXPECT_NE(manager.document()->page(1)->identity(), identity);
    EXPECT_EQ(manager.document()->page(1)->mediaBox().size(), QSizeF(595, 297.5));
    // Handing the same meta back changes nothing more.
    const auto identityAfter = manager.document()->page(1)->identity();
    // The identity stays the same, so an equal image is recognised and the page is not built
    // again.
    ASSERT_TRUE(manager.updateMeta(after, false));
    EXPECT_EQ(manager.document()->page(1)->identity(), identityAfter);
    ASSERT_TRUE(manager.commit());
    ASSERT_TRUE(manager.updateMeta(after, false)) << "a meta read before a commit is still the same image";
    EXPECT_FALSE(manager.hasPendingChanges());
    EXPECT_EQ(pdforacles::pageTexts(*manager.document()->data()), (std::vector<std::string>{"Page 1", ""}));
}
