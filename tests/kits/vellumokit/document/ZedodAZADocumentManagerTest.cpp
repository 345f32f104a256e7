/*
 * Exercises the page operations of the document manager from a single thread: insert, delete,
 * rotate, move, metadata update, commit and the write options. Where a test has a table, each case
 * starts from a freshly read document, so no case sees another's changes. The fixture numbers its
 * pages, so a text such as "Page 3" identifies a page, and these texts are taken from the written
 * bytes by outside tools rather than from the manager. Where persistence matters, the bytes are
 * read into a second manager and compared.
 */
#include <gtest/gtest.h>

#include <QUndoStack>

#include "kits/vellumokit/PdfOracles.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "platform/core/NotificationCenter.h"
#include "support/EventLoop.h"
#include "support/PdfFixtures.h"

using namespace vellumokit;

namespace {

using Texts = std::vector<std::string>;

Texts pageNames(int first, int count) {
    Texts names;
    for (int i = 0; i < count; ++i) names.push_back("Page " + std::to_string(first + i));
    return names;
}

// The document's page texts after writing it, checked by qpdf on the way.
Texts writtenTexts(const ZedodAZADocumentManager& manager) {
    auto data = manager.data();
    EXPECT_TRUE(data.has_value());
    // EXPECT only records the failure, and a function with a return value cannot use ASSERT, so
    // this return keeps the missing data from being dereferenced.
    if (!data) return {};
    auto check = pdforacles::qpdfCheck(*data);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    return pdforacles::pageTexts(*data);
}

std::unique_ptr<ZedodAZADocumentManager> managerWith(int pages, int first = 1) {
    auto manager = std::make_unique<ZedodAZADocumentManager>();
    EXPECT_TRUE(manager->read(testsupport::makeNumberedPdf(pages, first)));
    return manager;
}

std::vector<std::string> ids(const ZedodAZADocumentManager& manager) {
    std::vector<std::string> list;
    for (const auto& meta : manager.pageMetas()) list.push_back(meta.id);
    return list;
}

}  // namespace

TEST(ZedodAZADocumentManager, InsertPdfPages) {
    struct Case {
        const char* name;
        std::int64_t at;
        Texts expected;
    };
    // An index names the page the new ones go in front of. With three pages, 1 puts them between
    // Page 1 and Page 2, while -1, 3 and 42 all append.
    const std::vector<Case> cases = {
        {"first", 0, {"Page 101", "Page 102", "Page 1", "Page 2", "Page 3"}},
        {"last", -1, {"Page 1", "Page 2", "Page 3", "Page 101", "Page 102"}},
        {"middle", 1, {"Page 1", "Page 101", "Page 102", "Page 2", "Page 3"}},
        {"at the count", 3, {"Page 1", "Page 2", "Page 3", "Page 101", "Page 102"}},
        {"past the end", 42, {"Page 1", "Page 2", "Page 3", "Page 101", "Page 102"}},
    };
    // One source serves all the cases, so an insert must leave it usable. Its numbers start at 101
    // to tell its pages from the manager's own.
    auto source = ZedodAZADocument::fromData(testsupport::makeNumberedPdf(2, 101));
    ASSERT_TRUE(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = managerWith(3);
        auto before = ids(*manager);
        auto added = manager->insert(*source, c.at);
        ASSERT_EQ(added.size(), 2u);
        EXPECT_EQ(manager->document()->pageCount(), 5);
        EXPECT_EQ(writtenTexts(*manager), c.expected);
        // The new pages are where the texts say, in their own order, with ids of their own.
        const auto first = manager->pageIndex(added[0]);
        // In the middle case first is 1, so the second page must be at 2 and expected[1] must be
        // "Page 101". This ties the returned ids to the order found in the file.
        EXPECT_EQ(manager->pageIndex(added[1]), first + 1);
        EXPECT_EQ(c.expected[static_cast<size_t>(first)], "Page 101");
        for (const auto& id : before) EXPECT_NE(manager->pageIndex(id), NotFound);
        EXPECT_NE(added[0], added[1]);
        EXPECT_TRUE(manager->hasPendingChanges());
        EXPECT_TRUE(manager->meta(added[0])->pageFlag) << "a page with text needs no recognition";
    }
}

TEST(ZedodAZADocumentManager, InsertImagePages) {
    struct Case {
        const char* name;
        std::int64_t at;
        std::int64_t expectedIndex;
        bool photo;
        double dpi;
        QSizeF points;
    };
    // The expected points are the pixels times 72 over the dpi: 300 x 200 pixels at 150 dpi give
    // 144 x 96 points, at 300 dpi 72 x 48. An index of -1 on three pages ends up at 3.
    const std::vector<Case> cases = {
        {"first, photo at 150 dpi", 0, 0, true, 150, QSizeF(144, 96)},
        {"last, drawing at 300 dpi", -1, 3, false, 300, QSizeF(72, 48)},
        {"middle, photo at 72 dpi", 2, 2, true, 72, QSizeF(300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = managerWith(3);
        const QImage image = testsupport::makeTestImage(300, 200, c.dpi, c.photo);
        // No resolution is passed here, so the page size has to come from the one carried by the
        // image itself.
        auto id = manager->insert(ZedodAZAPageImage(image), c.at, ZedodAZAPageMeta{});
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(manager->pageIndex(*id), c.expectedIndex);
        auto meta = manager->meta(*id);
        ASSERT_TRUE(meta && meta->image && meta->size);
        EXPECT_FALSE(meta->page) << "an image page is no PDF page";
        EXPECT_FALSE(meta->pageFlag);
        EXPECT_NEAR(meta->size->width(), c.points.width(), 0.01);
        EXPECT_NEAR(meta->size->height(), c.points.height(), 0.01);
        EXPECT_EQ(meta->image->pixelSize(), QSize(300, 200));
        const QImage back = meta->image->image();
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), QSize(300, 200));
        // Lossless for drawings, close for photos.
        const QColor expected = image.pixelColor(10, 100);
        const QColor got = back.pixelColor(10, 100);
        EXPECT_NEAR(got.red(), expected.red(), c.photo ? 12 : 0);
        EXPECT_NEAR(got.blue(), expected.blue(), c.photo ? 12 : 0);
        auto page = manager->document()->page(static_cast<int>(c.expectedIndex));
        ASSERT_TRUE(page);
        EXPECT_NEAR(page->mediaBox().width(), c.points.width(), 0.01);
        Texts texts = writtenTexts(*manager);
        ASSERT_EQ(texts.size(), 4u);
        // The image page has no recognised words, so it yields an empty text at its own index,
        // among the three numbered pages.
        EXPECT_EQ(texts[static_cast<size_t>(c.expectedIndex)], "");
    }
}

TEST(ZedodAZADocumentManager, DeletePages) {
    struct Case {
        const char* name;
        std::int64_t at;
        bool deleted;
        Texts expected;
    };
    // Unlike insert, deletePage gives -1 no special meaning and does not clamp: with four pages
    // only 0 to 3 are accepted, and a refusal leaves the pages as they were.
    const std::vector<Case> cases = {
        {"first", 0, true, {"Page 2", "Page 3", "Page 4"}},
        {"last", 3, true, {"Page 1", "Page 2", "Page 3"}},
        {"middle", 1, true, {"Page 1", "Page 3", "Page 4"}},
        {"past the end", 4, false, pageNames(1, 4)},
        {"negative", -1, false, pageNames(1, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = managerWith(4);
        const auto before = ids(*manager);
        EXPECT_EQ(manager->deletePage(c.at), c.deleted);
        EXPECT_EQ(writtenTexts(*manager), c.expected);
        if (c.deleted) {
            const std::string& gone = before[static_cast<size_t>(c.at)];
            EXPECT_EQ(manager->pageIndex(gone), NotFound);
            EXPECT_FALSE(manager->meta(gone).has_value());
        }
        // Writing the data in writtenTexts does not settle a deletion, which stays pending until a
        // commit. A refused deletion leaves nothing pending.
        EXPECT_EQ(manager->hasPendingChanges(), c.deleted);
    }
}

TEST(ZedodAZADocumentManager, RotateKeepsMetadata) {
    struct Case {
        const char* name;
        std::vector<bool> turns;  // true: left
        int expected;
    };
    // Each left turn takes 90 degrees off and each right turn adds 90, kept below a full circle:
    // one left gives 270, and four rights give 360, which is 0 again.
    const std::vector<Case> cases = {
        {"left", {true}, 270},
        {"right", {false}, 90},
        {"left twice", {true, true}, 180},
        {"right four times", {false, false, false, false}, 0},
        {"left then right", {true, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = managerWith(2);
        // A std::int64_t picks the lookup by page index; a string picks the lookup by id.
        auto meta = *manager->meta(std::int64_t{1});
        SmartFoundPage found;
        found.text = "recognised";
        meta.foundPage = found;
        meta.squeezeMode = "ebook";
        ASSERT_TRUE(manager->updateMeta(meta, false));
        // Taken before the turns, since a rotation puts a new page object in place. The identity
        // differs even after four right turns, where the angle is back at 0.
        const auto identity = manager->document()->page(1)->identity();
        for (bool left : c.turns) ASSERT_TRUE(manager->rotate(1, left));
        auto after = manager->meta(std::int64_t{1});
        ASSERT_TRUE(after);
        EXPECT_EQ(after->id, meta.id);
        EXPECT_EQ(after->foundPage, meta.foundPage);
        EXPECT_EQ(after->squeezeMode, meta.squeezeMode);
        EXPECT_EQ(manager->document()->page(1)->rotation(), c.expected);
        // The meta holds its own pointer to the page, so it has to follow the replacement too.
        EXPECT_EQ(after->page->rotation(), c.expected);
        EXPECT_NE(manager->document()->page(1)->identity(), identity) << "a turned page is a new page object";
        EXPECT_EQ(manager->document()->page(0)->rotation(), 0);
        // The rotation is in the written file.
        ASSERT_TRUE(manager->commit());
        EXPECT_EQ(pdforacles::qpdfCheck(*manager->document()->data()).exitCode, 0);
        ZedodAZADocumentManager reopened;
        ASSERT_TRUE(reopened.read(*manager->document()->data()));
        EXPECT_EQ(reopened.document()->page(1)->rotation(), c.expected);
        EXPECT_EQ(reopened.meta(std::int64_t{1})->foundPage, meta.foundPage);
        EXPECT_FALSE(manager->rotate(2, true));
    }
}

TEST(ZedodAZADocumentManager, MoveSeveralPages) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> pages;
        std::int64_t to;
        bool moved;
        std::vector<int> expected;  // page numbers
    };
    // The target is a gap counted in the order before the move. For {0, 3} to 2, pages 1 and 4 are
    // lifted out, leaving 2, 3, 5; one of them stood before the gap, so they go in at 1, which
    // gives 2, 1, 4, 3, 5. The moved pages keep the order of the list, so {4, 0} puts Page 5
    // before Page 1. The target may equal the page count, 5, but not exceed it.
    const std::vector<Case> cases = {
        {"backward to the top", {3, 4}, 0, true, {4, 5, 1, 2, 3}},
        {"forward to the end", {0, 1}, 5, true, {3, 4, 5, 1, 2}},
        {"forward into the middle", {0, 3}, 2, true, {2, 1, 4, 3, 5}},
        {"in drag order", {4, 0}, 2, true, {2, 5, 1, 3, 4}},
        {"backward one", {2}, 1, true, {1, 3, 2, 4, 5}},
        {"onto itself", {2}, 2, true, {1, 2, 3, 4, 5}},
        {"past the end", {0}, 6, false, {1, 2, 3, 4, 5}},
        {"no valid page", {7, -1}, 0, false, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = managerWith(5);
        const auto before = ids(*manager);
        EXPECT_EQ(manager->move(c.pages, c.to), c.moved);
        Texts expected;
        std::vector<std::string> expectedIds;
        for (int number : c.expected) {
            expected.push_back("Page " + std::to_string(number));
            // The ids must follow the same permutation as the texts, so a page keeps its id when
            // it moves: number 4 looks up before[3].
            expectedIds.push_back(before[static_cast<size_t>(number - 1)]);
        }
        EXPECT_EQ(ids(*manager), expectedIds);
        EXPECT_EQ(writtenTexts(*manager), expected);
    }
}

TEST(ZedodAZADocumentManager, UpdateMetaWithAndWithoutForce) {
    int bytesChanged = 0;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    struct Case {
        const char* name;
        bool change;
        bool force;
        bool pending;
        int notifications;
    };
    // Either a real change or force makes the update pending, and both together still send one
    // notification. An unchanged meta without force is accepted, returning true, but has no
    // effect.
    const std::vector<Case> cases = {
        {"same meta without force", false, false, false, 0},
        {"same meta with force", false, true, true, 1},
        {"changed meta without force", true, false, true, 1},
        {"changed meta with force", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = managerWith(2);
        // Registered after the read, so loading the document is not counted. With a null executor
        // the block has run by the time updateMeta returns, so the count can be checked without an
        // event loop.
        platform::ObserverToken token(center.addObserver(PDFDocumentBytesChanged, manager.get(), nullptr,
                                                         [&](const platform::Notification&) { ++bytesChanged; }));
        bytesChanged = 0;
        auto meta = *manager->meta(std::int64_t{0});
        if (c.change) meta.squeezeMode = "screen";
        EXPECT_TRUE(manager->updateMeta(meta, c.force));
        EXPECT_EQ(manager->hasPendingChanges(), c.pending);
        EXPECT_EQ(bytesChanged, c.notifications);
        EXPECT_EQ(manager->meta(meta.id)->squeezeMode, meta.squeezeMode);
        // Written data carries the meta, forced or not.
        auto data = manager->data();
        ASSERT_TRUE(data);
        EXPECT_EQ(pdforacles::qpdfCheck(*data).exitCode, 0);
        ZedodAZADocumentManager reopened;
        ASSERT_TRUE(reopened.read(*data));
        EXPECT_EQ(reopened.meta(std::int64_t{0})->id, meta.id);
        EXPECT_EQ(reopened.meta(std::int64_t{0})->squeezeMode, meta.squeezeMode);
    }
    ZedodAZADocumentManager manager;
    ZedodAZAPageMeta unknown;
    unknown.id = "no such page";
    EXPECT_FALSE(manager.updateMeta(unknown, true));
}

TEST(ZedodAZADocumentManager, PageIndexOfDeletedPageIsNotFound) {
    auto manager = managerWith(3);
    const auto before = ids(*manager);
    ASSERT_TRUE(manager->deletePage(1));
    EXPECT_EQ(manager->pageIndex(before[1]), NotFound);
    EXPECT_EQ(manager->pageIndex(before[2]), 1);
    EXPECT_EQ(manager->pageIndex("never there"), NotFound);
    // An otherwise valid meta is given the id of the deleted page, so the id alone can be the
    // reason for the refusal.
    auto meta = *manager->meta(std::int64_t{0});
    meta.id = before[1];
    EXPECT_FALSE(manager->updateMeta(meta, true)) << "a deleted page takes no meta";
}

TEST(ZedodAZADocumentManager, CommitAndReopenKeepMetadataAndOrder) {
    auto manager = managerWith(4);
    manager->setProducer("Vellumo.app 1.0");
    auto imageId = manager->insert(ZedodAZAPageImage(testsupport::makeTestImage(120, 80, 96, false)), 1, {});
    ASSERT_TRUE(imageId);
    // The insert made the order 1, image, 2, 3, 4, and moving index 4 to the front makes it 4, 1,
    // image, 2, 3. The rotation of index 2 therefore turns the image page.
    ASSERT_TRUE(manager->move({4}, 0));
    ASSERT_TRUE(manager->rotate(2, false));
    auto metas = manager->pageMetas();
    for (size_t i = 0; i < metas.size(); ++i) {
        SmartFoundPage found;
        found.text = "text of " + metas[i].id;
        found.words = {{"word" + std::to_string(i), QRectF(1, 2, 3, 4), 90, 0}};
        metas[i].foundPage = found;
        // Pages at even indexes get a mode and the others keep theirs. Just the first update is
        // forced, so both ways of updating have to reach the file.
        if (i % 2 == 0) metas[i].squeezeMode = "ebook";
        ASSERT_TRUE(manager->updateMeta(metas[i], i == 0));
    }
    metas = manager->pageMetas();
    EXPECT_TRUE(manager->hasPendingChanges());
    ASSERT_TRUE(manager->commit());
    EXPECT_FALSE(manager->hasPendingChanges());
    auto data = manager->document()->data();
    ASSERT_TRUE(data);
    EXPECT_EQ(manager->referenceByteCount(), data->size());
    EXPECT_EQ(manager->byteCount(), data->size());
    auto check = pdforacles::qpdfCheck(*data);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(pdforacles::pdfinfo(*data).contains("Vellumo.app 1.0"));

    ZedodAZADocumentManager reopened;
    ASSERT_TRUE(reopened.read(*data));
    auto back = reopened.pageMetas();
    ASSERT_EQ(back.size(), metas.size());
    for (size_t i = 0; i < metas.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].id, metas[i].id);
        EXPECT_EQ(back[i].foundPage, metas[i].foundPage);
        EXPECT_EQ(back[i].squeezeMode, metas[i].squeezeMode);
        EXPECT_EQ(back[i].pageFlag, metas[i].pageFlag);
        EXPECT_EQ(back[i].image.has_value(), metas[i].image.has_value());
        EXPECT_EQ(back[i].page != nullptr, metas[i].page != nullptr);
    }
    const auto imageIndex = static_cast<size_t>(reopened.pageIndex(*imageId));
    ASSERT_TRUE(back[imageIndex].image);
    // Still 120 x 80 after the right turn: the rotation is kept as a page property and the pixels
    // are not turned.
    EXPECT_EQ(back[imageIndex].image->image().size(), QSize(120, 80));
    EXPECT_EQ(back[imageIndex].size, metas[imageIndex].size);
    EXPECT_EQ(reopened.document()->page(2)->rotation(), 90);
    // Each page's recognised word is its invisible text layer, so readers find it.
    EXPECT_EQ(pdforacles::pageTexts(*data), (Texts{"word0 Page 4", "word1 Page 1", "word2", "word3 Page 2", "word4 Page 3"}));
    EXPECT_FALSE(reopened.hasPendingChanges());
}

TEST(ZedodAZADocumentManager, LinearizedOutput) {
    auto manager = managerWith(3);
    manager->insert(ZedodAZAPageImage(testsupport::makeTestImage(64, 64, 72, true)), -1, {});
    // Options apply to this one write; the plain write further down comes from the same manager
    // and must not be linearized.
    QVariantMap options;
    options.insert(SaveAsPDFLinearized, true);
    auto data = manager->data(options);
    ASSERT_TRUE(data);
    auto linearization = pdforacles::qpdfCheckLinearization(*data);
    EXPECT_EQ(linearization.exitCode, 0) << linearization.output.toStdString();
    EXPECT_TRUE(linearization.output.contains("no linearization errors")) << linearization.output.toStdString();
    EXPECT_EQ(pdforacles::qpdfCheck(*data).exitCode, 0);
    // Without the option the output is not linearized.
    auto plain = manager->data();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(pdforacles::qpdfCheckLinearization(*plain).output.contains("is not linearized"));
}

TEST(ZedodAZADocumentManager, PdfAFromAConverterThatFailsIsRefused) {
    auto manager = managerWith(1);
    // Hooks are set on the class and so shared by the managers in the process. The converter
    // reports failure with nullopt, and data must then return nothing rather than an ordinary PDF
    // in place of the requested PDF/A.
    ZedodAZADocumentManager::Hooks hooks;
    hooks.convertToPDFA = [](const QByteArray&) -> std::optional<QByteArray> { return std::nullopt; };
    ZedodAZADocumentManager::setHooks(hooks);
    QVariantMap options;
    options.insert(SaveAsPDFA, true);
    // EXPECT and not ASSERT, so that the hooks are reset below even if this fails; a failing
    // converter left in place would reach later tests.
    EXPECT_FALSE(manager->data(options).has_value());
    ZedodAZADocumentManager::setHooks({});
}

TEST(ZedodAZADocumentManager, ByteCountIsTheSizeOfTheDataWrittenNow) {
    auto manager = managerWith(3);
    EXPECT_EQ(manager->byteCount(), manager->referenceByteCount()) << "just read: the file's size";
    const auto read = manager->referenceByteCount();
    auto id = manager->insert(ZedodAZAPageImage(testsupport::makeTestImage(200, 200, 72, true)), -1, {});
    ASSERT_TRUE(id);
    // byteCount has to include the uncommitted page and match what data would write, while
    // referenceByteCount stays at the size of the file last read or committed.
    const auto grown = manager->byteCount();
    EXPECT_GT(grown, read);
    EXPECT_EQ(grown, manager->data()->size());
    EXPECT_EQ(manager->referenceByteCount(), read) << "the reference moves only with a commit";
    ASSERT_TRUE(manager->deletePage(manager->pageIndex(*id)));
    EXPECT_LT(manager->byteCount(), grown);
    EXPECT_EQ(manager->byteCount(), manager->data()->size());
    ASSERT_TRUE(manager->commit());
    EXPECT_EQ(manager->referenceByteCount(), manager->byteCount());
}
