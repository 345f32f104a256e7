/*
 * Exercises the sidebar list of page thumbnails from its rows and background renders to drag
 * reordering, hover buttons, selection and the footer. A displayed row requests its image from a
 * queue of its own, the result comes back to the main thread and is cached for that page, and a
 * document change cancels what is pending and schedules one delayed reload. ThumbnailFixture
 * supplies a workspace, the list and a recorder that counts renders per row, so many tests compare
 * those counts before and after a step. Since requests, completions and reloads need the event
 * loop, the tests spin until a condition holds before they check. Tests that need to look at
 * pending requests start with the render queue suspended.
 */
#include <gtest/gtest.h>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <condition_variable>

#include "ThumbnailTestSupport.h"
#include "app/libs/logging_common/ZvLogLevel.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "app/pdf_and_thumbnails/CameraButton.h"
#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailDelegate.h"
#include "app/pdf_and_thumbnails/SmartThumbnailDragData.h"
#include "app/pdf_and_thumbnails/SmartThumbnailFooter.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListCell.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"
#include "app/pdf_and_thumbnails/SmartThumbnailTableView.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/export/SmartPageImage.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ProductWebHost.h"
#include "platform/ui/Workspace.h"
#include "support/LogCapture.h"

namespace {

using testsupport::spinFor;
using testsupport::spinUntil;
using testsupport::ThumbnailFixture;
using testsupport::WorkspaceFixture;
using vellumo::SmartThumbnail;
using vellumo::SmartThumbnailList;

// The ids in their present order. Taken before and after a step, two such lists show which pages
// moved or went, which indexes alone could not.
std::vector<std::string> pageIds(const WorkspaceFixture& workspace) {
    std::vector<std::string> ids;
    for (int index = 0; index < workspace.pageCount(); ++index) ids.push_back(workspace.pageId(index));
    return ids;
}

// The rows a table shows right now, top to bottom.
std::vector<int> visibleRows(const SmartThumbnailList& list) {
    std::vector<int> rows;
    auto* table = list.tableView();
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QRect rect = table->visualRect(list.model()->index(row));
        // A row that is only partly in sight counts too, since it is painted and asks for its
        // image. The footer is left out because it has no page.
        if (rect.intersects(table->viewport()->rect()) && !list.model()->isFooter(row)) rows.push_back(row);
    }
    return rows;
}

// A point in the middle of the row's width and at the given fraction of its height. In a row 101
// high, 0.02 lies 2 below the top, 0.5 at 50 and 0.98 at 98. Drop tests use the edges to aim
// between rows and the middle to aim at a row; the result is valid only until the list scrolls.
QPoint rowPoint(const SmartThumbnailList& list, int row, double fraction = 0.5) {
    const QRect rect = list.tableView()->visualRect(list.model()->index(row));
    return {rect.center().x(), rect.top() + int(fraction * (rect.height() - 1))};
}

// Sends the move and drop of a drag to the list's viewport; true when the
// drop was accepted.
bool dropAt(SmartThumbnailList& list, QPoint point, QMimeData* data) {
    // Item views receive drag events through their viewport, and positions from rowPoint are in
    // its coordinates.
    QWidget* viewport = list.tableView()->viewport();
    // As a drag arrives: entering first, then moving, then the drop.
    QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // Sent whatever the list answered to the move, so the result shows the drop's own decision.
    QDropEvent drop(QPointF(point), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// The drag data the list itself makes for these rows.
std::unique_ptr<QMimeData> dragOf(SmartThumbnailList& list, std::vector<int> rows) {
    QModelIndexList indexes;
    for (int row : rows) indexes << list.model()->index(row);
    // The caller owns the data that the model makes. It is null when none of the rows can be
    // dragged, as with the footer alone.
    return std::unique_ptr<QMimeData>(list.model()->mimeData(indexes));
}

// Posts only the notification and changes no page, so any render that follows is caused by the
// list and not by new content.
void postContentChanged() { platform::NotificationCenter::defaultCenter().post(vellumokit::PDFDocumentContentChanged); }

// --- rows ---

struct RowCase {
    // The number of pages in the document; the list has one row more.
    int pages;
};
void PrintTo(const RowCase& value, std::ostream* out) { *out << value.pages << " pages"; }
class ThumbnailRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ThumbnailRows, APageARowAndTheFooterLastWhichCannotBeSelectedOrDragged) {
    ThumbnailFixture fixture(GetParam().pages);
    SmartThumbnailList& list = *fixture.list;
    const int pages = GetParam().pages;
    EXPECT_EQ(list.pageCount(), pages);
    ASSERT_EQ(list.model()->rowCount(), pages + 1);
    // Rows count from 0, so the row after the last page has the index that equals the page count.
    const auto footer = list.objectValue(pages);
    // The footer has no page, which its value marks with index -1.
    EXPECT_EQ(footer->index(), -1);
    EXPECT_TRUE(footer->isPlaceholder());
    EXPECT_EQ(footer->image(), SmartThumbnail::placeholder());
    const QModelIndex footerIndex = list.model()->index(pages);
    EXPECT_FALSE(list.model()->flags(footerIndex) & Qt::ItemIsSelectable);
    EXPECT_FALSE(list.model()->flags(footerIndex) & Qt::ItemIsDragEnabled);
    // Null data means that no drag can start from the footer.
    EXPECT_EQ(list.model()->mimeData({footerIndex}), nullptr);
    for (int row = 0; row < pages; ++row) {
        EXPECT_TRUE(list.model()->flags(list.model()->index(row)) & Qt::ItemIsDragEnabled);
        EXPECT_EQ(list.model()->objectValue(row)->index(), row);
    }
    // The footer row carries the camera button, built but hidden here.
    ASSERT_NE(list.footer(), nullptr);
    EXPECT_EQ(list.tableView()->indexWidget(footerIndex), list.footer());
    ASSERT_NE(list.footer()->cameraButton(), nullptr);
    // isHidden reads the button's own flag, whereas isVisible would also be false when only a
    // parent is not shown.
    EXPECT_TRUE(list.footer()->cameraButton()->isHidden());
}

// With no pages the footer is row 0 and the loop over the page rows checks nothing.
INSTANTIATE_TEST_SUITE_P(Documents, ThumbnailRows, ::testing::Values(RowCase{0}, RowCase{1}, RowCase{4}),
                         [](const auto& info) { return std::to_string(info.param.pages) + "Pages"; });

TEST(SmartThumbnailList, WithoutAControllerTheFooterAloneAndNothingQueued) {
    SmartThumbnailList list;
    list.view()->resize(180, 600);
    list.reloadData();
    EXPECT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(list.objectValue(0)->index(), -1);
    // Row 0 is the footer here, and there is no document to render from, so the request must leave
    // nothing pending.
    list.requestThumbnail(0);
    EXPECT_TRUE(list.pendingThumbnailOps().empty());
    EXPECT_FALSE(list.acceptDrop(nullptr, 0));
}

// --- renders ---

TEST(SmartThumbnailList, FirstDisplayShowsThePlaceholderAndRendersEachShownRowOnceOffTheMainThread) {
    // Suspended, so that requests collect without being carried out and the placeholders stay up
    // to be checked.
    ThumbnailFixture fixture(6, /*suspendRenders=*/true);
    SmartThumbnailList& list = *fixture.list;
    const std::vector<int> shown = visibleRows(list);
    ASSERT_GE(shown.size(), 2u);
    ASSERT_LT(shown.size(), 6u) << "some rows are out of sight";
    // Rows ask for their images when they are displayed, so the requests arrive only once events
    // have run.
    ASSERT_TRUE(spinUntil([&] { return list.pendingThumbnailOps().size() == shown.size(); }));
    for (int row : shown) {
        EXPECT_TRUE(list.model()->objectValue(row)->isPlaceholder()) << row;
        EXPECT_EQ(list.pendingThumbnailOps().count(row), 1u) << row;
    }
    // Asking again before the render ends queues nothing more.
    for (int row : shown) list.objectValue(row);
    list.reloadData();
    QApplication::processEvents();
    // The pending map is keyed by row and could not show a second request for the same one, so the
    // queue's own count is checked.
    EXPECT_EQ(list.thumbnailQueue().operationCount(), shown.size());
    EXPECT_EQ(fixture.recorder.count(), 0);

    list.thumbnailQueue().setSuspended(false);
    fixture.waitForRenders();
    // Holds only the rows in sight, so a render for any row out of sight would make the maps
    // differ.
    std::map<int, int> expected;
    for (int row : shown) expected[row] = 1;
    EXPECT_EQ(fixture.recorder.perRow(), expected);
    for (int row : shown) {
        const auto value = list.model()->objectValue(row);
        EXPECT_FALSE(value->isPlaceholder()) << row;
        // 296 points across or down, the page's proportions kept.
        EXPECT_EQ(std::max(value->image().width(), value->image().height()), 296) << row;
    }
    EXPECT_FALSE(fixture.recorder.anyOnMainThread());
    EXPECT_LE(fixture.recorder.mostAtOnce(), 2);
    EXPECT_EQ(list.thumbnailQueue().name(), "SmartThumbnailList.thumbnail");
    EXPECT_EQ(list.thumbnailQueue().maxConcurrentOperationCount(), 2);

    // A full reload of the same pages renders nothing.
    list.reloadData();
    QApplication::processEvents();
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.perRow(), expected);
}

TEST(SmartThumbnailList, NeverMoreThanTwoRendersAtOnce) {
    // The 1300 brings enough rows into sight to have at least four requests waiting.
    ThumbnailFixture fixture(8, /*suspendRenders=*/true, 1300);
    SmartThumbnailList& list = *fixture.list;
    // Renders that take a while, so that the queue would run more at once if it could.
    fixture.recorder.state->hold = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    ASSERT_TRUE(spinUntil([&] { return list.pendingThumbnailOps().size() >= 4; }));
    list.thumbnailQueue().setSuspended(false);
    fixture.waitForRenders();
    EXPECT_GE(fixture.recorder.count(), 4);
    // Exactly 2 shows that the limit is reached as well as kept; renders run one after another
    // would give 1.
    EXPECT_EQ(fixture.recorder.mostAtOnce(), 2);
    EXPECT_FALSE(fixture.recorder.anyOnMainThread());
}

TEST(SmartThumbnailList, ARotationRendersThatRowAloneTurnedAndADrainsCommitRendersNothing) {
    ThumbnailFixture fixture(3);
    SmartThumbnailList& list = *fixture.list;
    auto& workspace = fixture.workspace;
    fixture.waitForRenders();
    const auto before = fixture.recorder.perRow();
    ASSERT_EQ(before, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
    // The upright page is higher than wide, so the turn can be told from the image's shape.
    const QImage upright = list.model()->objectValue(1)->image();
    ASSERT_GT(upright.height(), upright.width());

    // Queued by page index, as the list's own buttons would ask for it, and carried out by the
    // drain below.
    ASSERT_NE(workspace.controller->addPageTask(std::int64_t{1}, vellumo::QueueViewController::PDFPageAction::rotateRight),
              nullptr);
    workspace.drain();
    // The drain committed the change, which rebuilt every page object.
    ASSERT_TRUE(spinUntil([&] { return !workspace.manager->hasPendingChanges(); }));
    // Three first renders and one for the turned page make 4.
    ASSERT_TRUE(spinUntil([&] { return fixture.recorder.count() == 4 && fixture.rendersDone(); }));
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.perRow(), (std::map<int, int>{{0, 1}, {1, 2}, {2, 1}}));

    const QImage turned = list.model()->objectValue(1)->image();
    EXPECT_GT(turned.width(), turned.height());
    // Exactly the turned page as the kit draws it.
    const auto page = workspace.manager->document()->page(1);
    // Rendered here apart from the list, in the same 296 by 296 box, to have something to compare
    // its image with.
    const auto expected = vellumokit::smartPageThumbnail(*page, QSize(296, 296));
    ASSERT_TRUE(expected);
    // Images of different formats do not compare equal even with the same pixels, so both are
    // converted first.
    EXPECT_EQ(turned.convertToFormat(QImage::Format_RGB32), expected->convertToFormat(QImage::Format_RGB32));
    // The signature kept for the row matches the page object now in the document, although the
    // commit built that object anew.
    EXPECT_EQ(list.rowPageSignatures().at(1), page->identity());

    // Reloads and the committed snapshot's page objects render nothing more.
    postContentChanged();
    ASSERT_TRUE(spinUntil([&] { return !list.isReloadScheduled(); }));
    list.reloadData();
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.count(), 4);
}

TEST(SmartThumbnailList, AContentChangeCancelsPendingRendersAndALateCompletionKeepsTheNewerRequest) {
    ThumbnailFixture fixture(3, /*suspendRenders=*/true);
    SmartThumbnailList& list = *fixture.list;
    ASSERT_TRUE(spinUntil([&] { return list.pendingThumbnailOps().size() == 3; }));
    std::vector<std::shared_ptr<vellumo::TaskOperation>> first;
    // Copies of the shared pointers keep the cancelled operations alive after the map drops them.
    // They can still be asked for their state, and no new operation can get the address of an old
    // one and spoil the comparison further down.
    for (const auto& entry : list.pendingThumbnailOps()) first.push_back(entry.second);

    postContentChanged();
    ASSERT_TRUE(spinUntil([&] { return list.handledContentChanges() == 1; }));
    // Cancelling empties the map at once, before the delayed reload, so the rows are free to be
    // requested again.
    EXPECT_TRUE(list.pendingThumbnailOps().empty());
    for (const auto& operation : first) EXPECT_TRUE(operation->isCancelled());
    // The reload asks for the rows again: a new render per row, queued
    // behind the cancelled ones.
    ASSERT_TRUE(spinUntil([&] { return list.reloadCount() >= 2 && list.pendingThumbnailOps().size() == 3; }));
    for (const auto& entry : list.pendingThumbnailOps()) {
        // Each pending operation must be a new one, not a cancelled one put back.
        EXPECT_EQ(std::find(first.begin(), first.end(), entry.second), first.end());
    }

    // The new renders wait until the cancelled ones have finished and their
    // completions have run.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    // Blocks each new render until the gate opens. The condition is checked again on every
    // wake-up, so a stray wake-up does not let a render through and one that arrives after the
    // opening does not wait.
    fixture.recorder.state->hold = [&] {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return open; });
    };
    list.thumbnailQueue().setSuspended(false);
    // The cancelled operations finish without reaching the gate, since they render nothing;
    // otherwise this wait would not end.
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(first.begin(), first.end(), [](const auto& operation) { return operation->isFinished(); });
    }));
    // Gives the completions of the cancelled renders time to run on the main thread, where they
    // could touch the map.
    WorkspaceFixture::settle();
    // Old and new requests share their row numbers, so a completion that removed its entry by row
    // alone would take out the newer one.
    EXPECT_EQ(list.pendingThumbnailOps().size(), 3u) << "a late completion removed a newer request";
    {
        std::lock_guard lock(gateMutex);
        // Changed under the mutex, so a render that is just about to wait cannot miss it.
        open = true;
    }
    // Two renders may be waiting at the gate at once, and both have to go on.
    gateChanged.notify_all();
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.perRow(), (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}))
        << "cancelled renders render nothing";
    // The callback refers to the mutex, the condition and the flag, which are destroyed before the
    // fixture is, so it is cleared first.
    fixture.recorder.state->hold = {};
}

TEST(SmartThumbnailList, ThreeChangesATenthOfASecondApartGiveOneReloadAfterTheLast) {
    ThumbnailFixture fixture(2);
    SmartThumbnailList& list = *fixture.list;
    fixture.waitForRenders();
    // Building the fixture may already have reloaded the list, so the test counts from here.
    const int reloads = list.reloadCount();
    for (int change = 0; change < 3; ++change) {
        // Shorter than the delay before a reload, so each change arrives while the last one's
        // reload is still waiting and pushes it back.
        if (change > 0) spinFor(std::chrono::milliseconds(100));
        postContentChanged();
        // Handling a change and reloading are counted apart: the first happens for each of the
        // three changes, the second once.
        ASSERT_TRUE(spinUntil([&] { return list.handledContentChanges() == change + 1; }));
        EXPECT_EQ(list.reloadCount(), reloads) << "a reload before the last change";
        EXPECT_TRUE(list.isReloadScheduled());
    }
    ASSERT_TRUE(spinUntil([&] { return list.reloadCount() == reloads + 1; }));
    // Long enough for a further reload to show itself, had each change scheduled its own.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(list.reloadCount(), reloads + 1);
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.count(), 2) << "the same pages keep their images";
}

// --- reorder ---

TEST(SmartThumbnailList, AReorderRendersOnlyTheMovedRowsAndItsOwnNotificationDoesNothing) {
    ThumbnailFixture fixture(5, false, 1300);  // every row in sight
    SmartThumbnailList& list = *fixture.list;
    auto& workspace = fixture.workspace;
    ASSERT_EQ(visibleRows(list).size(), 5u);
    fixture.waitForRenders();
    ASSERT_EQ(fixture.recorder.count(), 5);
    const auto ids = pageIds(workspace);
    // Both counters are read before the drag, to tell the one reload for the move from one for its
    // notification.
    const int reloads = list.reloadCount();
    const int handled = list.handledContentChanges();

    // Page 2 (row 1) dragged to above row 3.
    auto data = dragOf(list, {1});
    // Just under the top edge of row 3 means the gap between rows 2 and 3, so page 1 lands behind
    // page 2 and the order becomes 0, 2, 1, 3, 4.
    ASSERT_TRUE(dropAt(list, rowPoint(list, 3, 0.02), data.get()));
    EXPECT_EQ(pageIds(workspace), (std::vector<std::string>{ids[0], ids[2], ids[1], ids[3], ids[4]}));
    ASSERT_TRUE(spinUntil([&] { return list.reloadCount() == reloads + 1; }));
    fixture.waitForRenders();
    spinFor(std::chrono::milliseconds(250));
    EXPECT_EQ(list.reloadCount(), reloads + 1) << "the move's own notification reloaded again";
    // The move changes the document and so posts the notification too, but the list does not count
    // it as a change to handle.
    EXPECT_EQ(list.handledContentChanges(), handled);
    // The flag is off again after the move; if it stayed on, later changes from elsewhere would be
    // passed over.
    EXPECT_FALSE(list.silent());
    // Rows 1 and 2 now hold each other's pages and are rendered a second time. Rows 0, 3 and 4
    // kept theirs and stay at one render.
    EXPECT_EQ(fixture.recorder.perRow(), (std::map<int, int>{{0, 1}, {1, 2}, {2, 2}, {3, 1}, {4, 1}}));
    // Each row shows its page's image again.
    for (int row = 0; row < 5; ++row) {
        const auto value = list.model()->objectValue(row);
        EXPECT_FALSE(value->isPlaceholder());
        EXPECT_EQ(value->pageId(), workspace.pageId(row));
    }
}

TEST(SmartThumbnailList, SeveralSelectedRowsTravelInPageOrderOneRowPerLine) {
    ThumbnailFixture fixture(4);
    SmartThumbnailList& list = *fixture.list;
    // Given out of order and with the footer, row 4, among them; the data comes out sorted and
    // without it.
    auto data = dragOf(list, {3, 0, 2, 4});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(SmartThumbnailList::dragDropMimeType()), QByteArray("0\n2\n3\n"));
    EXPECT_EQ(SmartThumbnailList::dragDropMimeType(), "application/x-vellumo-thumbnail-row");
    // The item view never deletes dragged rows after a move.
    EXPECT_FALSE(list.model()->removeRows(0, 1));
    EXPECT_EQ(list.model()->rowCount(), 5);
}

// The places to drop at: the middle of a row, or the upper or lower edge of the footer.
enum class DropPlace { onARow, aboveTheFooter, belowTheFooter };
// Where the data says it was dragged from; with none it is plain data that names no table.
enum class DropSource { thisList, secondList, none };
struct DropCase {
    const char* name;
    DropPlace place;
    DropSource source;
    // True if the drop is to be accepted and the first page to go to the end; otherwise the order
    // must stay.
    bool moves;
};

void PrintTo(const DropCase& value, std::ostream* out) { *out << value.name; }
class ThumbnailDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(ThumbnailDrops, AreTakenBetweenRowsFromThisListOnly) {
    const DropCase& drop = GetParam();
    ThumbnailFixture fixture(3, false, 1000);
    SmartThumbnailList& list = *fixture.list;
    auto& workspace = fixture.workspace;
    const auto ids = pageIds(workspace);

    // A second document's list: the same row text, dragged from its table.
    SmartThumbnailList other;
    other.view()->resize(180, 600);
    std::unique_ptr<QMimeData> data;
    switch (drop.source) {
    case DropSource::thisList: data = dragOf(list, {0}); break;
    case DropSource::secondList: data = std::make_unique<vellumo::SmartThumbnailDragData>(other.tableView()); break;
    case DropSource::none: data = std::make_unique<QMimeData>(); break;
    }
    // The same text for all three sources, so that only the origin of the data can decide.
    data->setData(SmartThumbnailList::dragDropMimeType(), "0\n");
    QPoint point;
    switch (drop.place) {
    case DropPlace::onARow: point = rowPoint(list, 1); break;
    // With three pages, row 3 is the footer; its upper edge is the gap behind the last page.
    case DropPlace::aboveTheFooter: point = rowPoint(list, 3, 0.02); break;
    case DropPlace::belowTheFooter: point = rowPoint(list, 3, 0.98); break;
    }
    EXPECT_EQ(dropAt(list, point, data.get()), drop.moves);
    // Row 0 taken out and put at the end turns 0, 1, 2 into 1, 2, 0.
    const std::vector<std::string> moved{ids[1], ids[2], ids[0]};
    EXPECT_EQ(pageIds(workspace), drop.moves ? moved : ids);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailDrops,
    ::testing::Values(DropCase{"OnARow", DropPlace::onARow, DropSource::thisList, false},
                      DropCase{"AboveTheFooterMovesToTheEnd", DropPlace::aboveTheFooter, DropSource::thisList, true},
                      DropCase{"BelowTheFooter", DropPlace::belowTheFooter, DropSource::thisList, false},
                      DropCase{"FromASecondList", DropPlace::aboveTheFooter, DropSource::secondList, false},
                      DropCase{"WithoutASource", DropPlace::aboveTheFooter, DropSource::none, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RowTextCase {
    const char* name;
    // Replaces the text that the list would write itself: one row number per line.
    QByteArray text;
    std::vector<int> order;  // the pages afterwards, by their first index
};
void PrintTo(const RowTextCase& value, std::ostream* out) { *out << value.name; }
class ThumbnailRowTexts : public ::testing::TestWithParam<RowTextCase> {};

TEST_P(ThumbnailRowTexts, OutsideRowsRepeatsAndNonNumbersAreSkipped) {
    ThumbnailFixture fixture(3, false, 1000);
    SmartThumbnailList& list = *fixture.list;
    auto& workspace = fixture.workspace;
    const auto ids = pageIds(workspace);
    // Data from the list itself, so the drop passes the check of its origin and only the text is
    // under test.
    auto data = dragOf(list, {0});
    data->setData(SmartThumbnailList::dragDropMimeType(), GetParam().text);
    // An unchanged order stands for a text without any usable row, and such a drop has to be
    // refused as well.
    const bool moved = GetParam().order != std::vector<int>{0, 1, 2};
    EXPECT_EQ(dropAt(list, rowPoint(list, 3, 0.02), data.get()), moved);
    std::vector<std::string> expected;
    for (int index : GetParam().order) expected.push_back(ids[std::size_t(index)]);
    EXPECT_EQ(pageIds(workspace), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailRowTexts,
    ::testing::Values(RowTextCase{"Signed", "+1\n", {0, 2, 1}},
                      RowTextCase{"RepeatsOnce", "1\n1\n0\n", {2, 1, 0}},
                      RowTextCase{"OutsideThePages", "-1\n3\n", {0, 1, 2}},
                      RowTextCase{"NoNumber", "one\n1x\n \n", {0, 1, 2}},
                      RowTextCase{"Overflow", "99999999999999999999\n", {0, 1, 2}},
                      RowTextCase{"GoodAmongBad", "x\n0\n", {1, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- hover buttons ---

TEST(SmartThumbnailList, ScrollingHidesTheHoverButtonsUntilThePointerEntersAnotherRow) {
    ThumbnailFixture fixture(8);
    SmartThumbnailList& list = *fixture.list;
    fixture.waitForRenders();
    auto* table = list.tableView();
    QWidget* viewport = table->viewport();
    // One cell serves the whole list and is laid over the row under the pointer, which is why its
    // value and geometry are checked below.
    auto* cell = table->hoverCell();

    testsupport::sendMouseMove(viewport, rowPoint(list, 0, 0.3));
    ASSERT_TRUE(cell->isOverlayShown());
    EXPECT_EQ(cell->objectValue()->index(), 0);
    EXPECT_EQ(cell->geometry(), table->visualRect(list.model()->index(0)));

    // A wheel over the list.
    QWheelEvent wheel(QPointF(rowPoint(list, 0, 0.3)), viewport->mapToGlobal(QPointF(rowPoint(list, 0, 0.3))),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_FALSE(cell->isOverlayShown());
    // Worked out after the scroll, because the rows have moved in the viewport.
    const QPoint still = rowPoint(list, 1, 0.3);
    testsupport::sendMouseMove(viewport, still);
    // A second move within the same row must not bring the buttons back either.
    testsupport::sendMouseMove(viewport, still + QPoint(3, 2));
    EXPECT_FALSE(cell->isOverlayShown()) << "back before the pointer entered another row";
    // The row after the one under the pointer, asked of the table so that it does not depend on
    // how far the wheel scrolled.
    const int next = table->indexAt(still).row() + 1;
    testsupport::sendMouseMove(viewport, rowPoint(list, next, 0.3));
    ASSERT_TRUE(cell->isOverlayShown());
    EXPECT_EQ(cell->objectValue()->index(), next);

    // A wheel over the PDF view hides them too.
    QWidget* pdfViewport = fixture.workspace.controller->pdfView()->viewport();
    QWheelEvent pdfWheel(QPointF(50, 50), pdfViewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pdfViewport, &pdfWheel);
    EXPECT_FALSE(cell->isOverlayShown());

    // So does the scroll bar's own action.
    QEvent leave(QEvent::Leave);
    // Leaving the list ends the wait for another row, so the move that follows can show the
    // buttons on the same row as before.
    QApplication::sendEvent(viewport, &leave);
    testsupport::sendMouseMove(viewport, rowPoint(list, next, 0.3));
    ASSERT_TRUE(cell->isOverlayShown());
    // Scrolls without a wheel event, as a click on the scroll bar's arrow does.
    table->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(cell->isOverlayShown());
}

TEST(SmartThumbnailList, TwoQuickDeletesOnOneRowDeleteOnePage) {
    ThumbnailFixture fixture(4);
    SmartThumbnailList& list = *fixture.list;
    auto& workspace = fixture.workspace;
    fixture.waitForRenders();
    const auto ids = pageIds(workspace);
    auto* cell = list.tableView()->hoverCell();
    testsupport::sendMouseMove(list.tableView()->viewport(), rowPoint(list, 1, 0.3));
    ASSERT_TRUE(cell->isOverlayShown());
    EXPECT_EQ(cell->removeButton()->toolTip(), "Delete Page");

    cell->removeButton()->click();
    // The first delete has run; the list has not caught up (no events ran).
    workspace.controller->tasks().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(workspace.pageCount(), 3);
    // Row 1 of the document is now the former third page. The click must go by the page that the
    // cell shows, not by the row number, or that page would be lost too.
    cell->removeButton()->click();
    workspace.drain();
    EXPECT_EQ(pageIds(workspace), (std::vector<std::string>{ids[0], ids[2], ids[3]}));
    // Three pages and the footer.
    ASSERT_TRUE(spinUntil([&] { return list.model()->rowCount() == 4; }));
}

struct HoverCase {
    const char* name;
    int button;  // 0 delete, 1 rotate left, 2 rotate right
    // The page's rotation afterwards; not looked at for the delete button.
    int rotation;
};
void PrintTo(const HoverCase& value, std::ostream* out) { *out << value.name; }
class ThumbnailHoverButtons : public ::testing::TestWithParam<HoverCase> {};

TEST_P(ThumbnailHoverButtons, ActOnTheirRowsPage) {
    ThumbnailFixture fixture(3);
    SmartThumbnailList& list = *fixture.list;
    auto& workspace = fixture.workspace;
    fixture.waitForRenders();
    const auto ids = pageIds(workspace);
    testsupport::LogCapture log;
    auto* cell = list.tableView()->hoverCell();
    testsupport::sendMouseMove(list.tableView()->viewport(), rowPoint(list, 2, 0.3));
    ASSERT_TRUE(cell->isOverlayShown());
    // The order has to match the numbers in HoverCase::button, which index this array.
    QToolButton* buttons[] = {cell->removeButton(), cell->rotateLeftButton(), cell->rotateRightButton()};
    buttons[GetParam().button]->click();
    workspace.drain();
    if (GetParam().button == 0) {
        EXPECT_EQ(pageIds(workspace), (std::vector<std::string>{ids[0], ids[1]}));
    } else {
        EXPECT_EQ(pageIds(workspace), ids);
        // From 0, a left turn gives 270 and a right turn 90.
        EXPECT_EQ(workspace.manager->document()->page(2)->rotation(), GetParam().rotation);
        // The neighbour stays upright, so the action did not slip to the row above.
        EXPECT_EQ(workspace.manager->document()->page(1)->rotation(), 0);
    }
    const auto debug = log.messages(vellumo::ZvLogLevel_debug);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "••• ? = 2"), debug.end());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ThumbnailHoverButtons,
                         ::testing::Values(HoverCase{"Delete", 0, 0}, HoverCase{"RotateLeft", 1, 270},
                                           HoverCase{"RotateRight", 2, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- selection ---

TEST(SmartThumbnailList, SelectingARowLogsItAndShowsThatPage) {
    ThumbnailFixture fixture(5);
    SmartThumbnailList& list = *fixture.list;
    auto* view = fixture.workspace.controller->pdfView();
    testsupport::LogCapture log;
    QItemSelectionModel* selection = list.tableView()->selectionModel();
    // Changes the selection through its model, the same one that the table uses for clicks and
    // keys.
    selection->setCurrentIndex(list.model()->index(3), QItemSelectionModel::ClearAndSelect);
    const auto info = log.messages(vellumo::ZvLogLevel_info);
    EXPECT_NE(std::find(info.begin(), info.end(), "selectedRow 3"), info.end());
    ASSERT_TRUE(spinUntil([&] { return view->currentPage() == 3; }));

    // A reload that changes the row count puts the selection back quietly:
    // the PDF view stays where it is.
    selection->setCurrentIndex(list.model()->index(1), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(spinUntil([&] { return view->currentPage() == 1; }));
    // Counts all info lines, so that a selection logged again while it is being restored shows up
    // as one more.
    const auto linesBefore = log.messages(vellumo::ZvLogLevel_info).size();
    // Deletes the last page, so row 1 keeps its page while the count drops from 6 rows to 5.
    fixture.workspace.manager->deletePage(4);
    ASSERT_TRUE(spinUntil([&] { return list.model()->rowCount() == 5; }));
    EXPECT_TRUE(selection->isRowSelected(1));
    EXPECT_EQ(log.messages(vellumo::ZvLogLevel_info).size(), linesBefore);
    // Restoring the selection must not count as a new choice of page, or each reload would scroll
    // the reader's view.
    EXPECT_EQ(view->currentPage(), 1);
}

// --- footer ---

TEST(SmartThumbnailList, TheCameraMenuOpensItsHelpOnTheProductsWebHostOnly) {
    ThumbnailFixture fixture(1);
    vellumo::CameraButton* button = fixture.list->footer()->cameraButton();
    // makeMenu hands the menu over to the caller, here to be deleted at the end of the test.
    std::unique_ptr<QMenu> menu(button->makeMenu());
    EXPECT_EQ(menu->title(), "Continuity Camera");
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Continuity Camera Help");

    QList<QUrl> opened;
    // Takes the place of opening a browser: it notes each address and reports success.
    platform::Workspace::setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    platform::ProductWebHost::setHostOverride(QStringLiteral("www.example.org"));
    menu->actions().first()->trigger();
    platform::ProductWebHost::setHostOverride(QString());
    menu->actions().first()->trigger();
    // The overrides are set through static calls, and the opener refers to a local list. Both are
    // undone before the ASSERT below, which could leave the test early.
    platform::ProductWebHost::setHostOverride(std::nullopt);
    platform::Workspace::setUrlOpener({});
    ASSERT_EQ(opened.size(), 1) << "nothing opens without a host";
    EXPECT_EQ(opened.first().toString(), "https://www.example.org/help?ref=app&kw=folders#continuity");
}

// --- for review ---

TEST(SmartThumbnailList, GrabOfTheSidebarWithHoverButtons) {
    ThumbnailFixture fixture(4);
    SmartThumbnailList& list = *fixture.list;
    fixture.waitForRenders();
    // Row 1 is selected and row 0 hovered, so one picture shows both states.
    list.tableView()->selectionModel()->setCurrentIndex(list.model()->index(1), QItemSelectionModel::ClearAndSelect);
    fixture.waitForRenders();
    testsupport::sendMouseMove(list.tableView()->viewport(), rowPoint(list, 0, 0.3));
    ASSERT_TRUE(list.tableView()->hoverCell()->isOverlayShown());
    // Lets pending layout and painting finish before the picture is taken.
    QApplication::processEvents();
    const QImage grab = fixture.workspace.controller->pdfMainContainer()->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    const QString path = testsupport::screenshotPath(QStringLiteral("thumbnail-sidebar-hover.png"));
    // The test checks that the picture can be made and saved, not what is on it.
    EXPECT_TRUE(grab.save(path)) << path.toStdString();
}

}  // namespace
