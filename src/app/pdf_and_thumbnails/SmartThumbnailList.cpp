/*
 * Feeds the thumbnail rows and keeps their images in step with the document. objectValue answers
 * from the cache or queues a render; renderStep draws on the operation queue and hands the image
 * through the main queue to thumbnailRendered, which stores it and reloads the row so that the
 * next request finds it. A content change or an accepted drop cancels the renders and starts the
 * reload timer, which ends in reloadData. The cache, signatures and pending operations belong to
 * the main thread; the count of running renders is shared between threads under its mutex.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/PDFViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailDelegate.h"
#include "app/pdf_and_thumbnails/SmartThumbnailFooter.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"
#include "app/pdf_and_thumbnails/SmartThumbnailTableView.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/export/SmartPageImage.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZAPage.h"
#include "platform/core/MainQueue.h"
#include "platform/core/RenderPriority.h"
#include "platform/ui/Localize.h"

namespace vellumo {
namespace {

// A row number as a drag carries it: an optional sign, then digits only,
// within 64 bits.
std::optional<std::int64_t> parseRow(QByteArrayView text) {
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    // A sign with no digits after it is not a number.
    if (start >= std::size_t(text.size())) return std::nullopt;
    std::uint64_t magnitude = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, magnitude);
    if (error != std::errc() || end != last) return std::nullopt;
    // The negative range reaches one further, so 9223372036854775808 is accepted with a minus sign
    // and refused without one.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    // The subtraction is done unsigned, where it wraps: 0 - 5 converts to -5, and a magnitude of
    // 2^63 gives the smallest value without a signed overflow.
    return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

}  // namespace

QString SmartThumbnailList::dragDropMimeType() {
    return keshkit::ContentTypes::mimeType(QString::fromLatin1(keshkit::kUTTypeThumbnailRow));
}

SmartThumbnailList::SmartThumbnailList(QObject* parent) : platform::ViewController(parent) {
    thumbnailQueue_.setMaxConcurrentOperationCount(2);
    thumbnailQueue_.setQualityOfService(platform::QualityOfService::utility);
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(kReloadDelayMilliseconds);
    connect(&reloadTimer_, &QTimer::timeout, this, [this] { reloadData(); });
}

SmartThumbnailList::~SmartThumbnailList() {
    contentObserver_.reset();
    // Renders waiting for the main thread find the list gone when they get
    // there; a render already drawing is waited for, since it draws without
    // the main thread and may hold the renderer.
    thumbnailQueue_.cancelAllOperations();
    // A render checks for cancellation and counts itself under this same mutex, so after the
    // cancel it has either been counted already or will stop. It counts itself only after its
    // lookup on the main thread, so this wait does not block a step that needs the main thread.
    std::unique_lock lock(renders_->mutex);
    renders_->done.wait(lock, [this] { return renders_->running == 0; });
}

void SmartThumbnailList::setViewController(PDFViewController* controller) {
    // The watching is brought up to date on each call, since a new controller may bring another
    // PDF view.
    viewController_ = controller;
    watchPDFViewScrolling();
}

PDFViewController* SmartThumbnailList::viewController() const { return viewController_; }
SmartThumbnailTableView* SmartThumbnailList::tableView() const { return tableView_; }
SmartThumbnailListModel* SmartThumbnailList::model() const { return model_; }
SmartThumbnailFooter* SmartThumbnailList::footer() const { return footer_; }

ZedodAZAView* SmartThumbnailList::pdfView() const { return viewController_ ? viewController_->pdfView() : nullptr; }

// --- view ---

QWidget* SmartThumbnailList::loadView() {
    auto* table = new SmartThumbnailTableView(this);
    tableView_ = table;
    model_ = new SmartThumbnailListModel(this, table);
    model_->setDragSource(table);
    // The model must be set first: setModel gives the table a new selection model, which the
    // connection below needs, and the footer can be placed only on an index of the table's own
    // model.
    table->setModel(model_);
    table->setItemDelegate(new SmartThumbnailDelegate(model_, table));
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    makeFooter();
    return table;
}

void SmartThumbnailList::makeFooter() {
    if (!tableView_ || !model_) return;
    auto* footer = new SmartThumbnailFooter;
    platform::localize(footer);
    footer_ = footer;
    // The table takes ownership of the widget. Resetting the model removes index widgets, so
    // reloadData calls this again after the row count has changed.
    tableView_->setIndexWidget(model_->index(model_->rowCount() - 1), footer);
}

void SmartThumbnailList::viewWillAppear() {
    platform::ViewController::viewWillAppear();
    // The notification is delivered through the main queue and may arrive after the list is gone,
    // hence the guarded pointer.
    QPointer<SmartThumbnailList> list(this);
    contentObserver_ = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
        vellumokit::PDFDocumentContentChanged, nullptr, platform::MainQueue::executor(),
        [list](const platform::Notification&) {
            if (list) list->documentContentChanged();
        }));
    platform::localize(view());
}

void SmartThumbnailList::viewDidDisappear() {
    platform::ViewController::viewDidDisappear();
    // Content changes go unheard while the list is hidden. A row whose page changed meanwhile is
    // still noticed when objectValue next compares identities.
    contentObserver_.reset();
    // Their completions remove the pending entries.
    thumbnailQueue_.cancelAllOperations();
}

void SmartThumbnailList::watchPDFViewScrolling() {
    ZedodAZAView* view = pdfView();
    // Without this return, setting the same view again would connect its scroll bars a second
    // time.
    if (view == watchedPDFView_) return;
    if (watchedPDFView_) {
        watchedPDFView_->viewport()->removeEventFilter(this);
        watchedPDFView_->removeEventFilter(this);
        disconnect(watchedPDFView_->verticalScrollBar(), nullptr, this, nullptr);
        disconnect(watchedPDFView_->horizontalScrollBar(), nullptr, this, nullptr);
    }
    watchedPDFView_ = view;
    if (view == nullptr) return;
    // Any scroll of the PDF view starting hides the hover buttons too.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    auto started = [this] {
        if (tableView_) tableView_->scrollStarted();
    };
    // actionTriggered covers steps, page jumps and drags, and sliderPressed the moment the handle
    // is grabbed. A plain setValue from code emits neither, so it does not count as the user
    // starting to scroll.
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::actionTriggered, this, started);
        connect(bar, &QScrollBar::sliderPressed, this, started);
    }
}

bool SmartThumbnailList::eventFilter(QObject* watched, QEvent* event) {
    if (watchedPDFView_ && tableView_ &&
        (watched == watchedPDFView_.data() || watched == watchedPDFView_->viewport())) {
        if (event->type() == QEvent::Wheel) {
            tableView_->scrollStarted();
        } else if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Space:
                tableView_->scrollStarted();
                break;
            default:
                break;
            }
        }
    }
    // The events are only observed here, so the PDF view still gets them unless the base class
    // filters them.
    return platform::ViewController::eventFilter(watched, event);
}

// --- rows ---

int SmartThumbnailList::pageCount() const {
    ZedodAZAView* view = pdfView();
    if (view == nullptr || !view->document()) return 0;
    return view->document()->pageCount();
}

std::shared_ptr<const SmartThumbnail> SmartThumbnailList::objectValue(int row) {
    const int pages = pageCount();
    // The row after the last page is the footer; it gets index -1 and no render is queued for it.
    if (row == pages) return std::make_shared<SmartThumbnail>(QImage(), -1, this);
    std::shared_ptr<const platform::PDFPage> page;
    if (ZedodAZAView* view = pdfView(); view != nullptr && view->document()) page = view->document()->pdfPage(row);
    std::string id;
    std::uint64_t identity = 0;
    if (page) {
        identity = page->identity();
        if (auto* ours = dynamic_cast<const vellumokit::ZedodAZAPage*>(page.get())) id = ours->id();
        // Both the row's signature and the cached image must match the page now shown. If pages
        // with identities 11 and 12 swap places, row 0 still has signature 11 but now shows 12:
        // the signature is updated, a render is queued, and the old image stays in the cache
        // unshown until the new one replaces it.
        auto signature = rowPageSignatures_.find(row);
        if (signature != rowPageSignatures_.end() && signature->second == identity) {
            // The image is shown only on a row whose page it was made for.
            if (auto cached = thumbnailCache_.find(row); cached && cached->identity == identity) {
                return std::make_shared<SmartThumbnail>(cached->image, row, this, id, identity);
            }
        }
        rowPageSignatures_[row] = identity;
    } else {
        rowPageSignatures_.erase(row);
    }
    // Asking again while the render is pending adds nothing. A failed render does not reload the
    // row, so it is tried again only when the row is next asked for.
    requestThumbnail(row);
    return std::make_shared<SmartThumbnail>(QImage(), row, this, id, identity);
}

void SmartThumbnailList::reloadData() {
    // This reload also serves the scheduled one, which would otherwise repeat it.
    reloadTimer_.stop();
    ++reloadCount_;
    if (!model_) return;
    const int rows = pageCount() + 1;
    // With the row count unchanged there is no reset, so the selection and the footer widget stay
    // in place.
    if (rows == model_->rowCount()) {
        model_->reloadData(rows);
        return;
    }
    QItemSelectionModel* selection = tableView_->selectionModel();
    // The selection and the current row must be read before the reset, which clears them.
    // Afterwards only the row numbers of the old indexes are used.
    const QModelIndexList selected = selection->selectedRows();
    const int current = selection->currentIndex().row();
    model_->reloadData(rows);
    {
        // Putting the selection back is no new choice of the user's: the
        // PDF view stays where it is.
        const QSignalBlocker blocker(selection);
        QItemSelection restored;
        for (const QModelIndex& index : selected) {
            // The last row is the footer and is left out. When 5 pages shrink to 3, rows is 4, so
            // a selection of rows 1 and 4 comes back as row 1 alone.
            if (index.row() < rows - 1) restored.select(model_->index(index.row()), model_->index(index.row()));
        }
        selection->select(restored, QItemSelectionModel::Select);
        // NoUpdate moves the current row without changing the selection just restored.
        if (current >= 0 && current < rows - 1) selection->setCurrentIndex(model_->index(current), QItemSelectionModel::NoUpdate);
    }
    // The blocked signals would also have told the table about the selection, so it has to be
    // repainted explicitly.
    tableView_->viewport()->update();
    makeFooter();
}

void SmartThumbnailList::reloadRow(int row) {
    if (model_ && row >= 0 && row < model_->rowCount()) model_->reloadRow(row);
}

void SmartThumbnailList::scheduleReload() { reloadTimer_.start(kReloadDelayMilliseconds); }

void SmartThumbnailList::documentContentChanged() {
    // The change a reorder of ours causes is handled by the reorder itself.
    if (silent_) return;
    ++handledContentChanges_;
    // The cache and the signatures stay: after the reload every row that
    // still shows the same page keeps its image.
    thumbnailQueue_.cancelAllOperations();
    // A cancelled operation left in the map would make requestThumbnail treat its row as pending
    // and skip it.
    pendingThumbnailOps_.clear();
    scheduleReload();
}

// --- renders ---

void SmartThumbnailList::requestThumbnail(int row) {
    if (pendingThumbnailOps_.count(row) != 0) return;
    if (!viewController_) return;
    auto operation = std::make_shared<TaskOperation>();
    operation->setQueuePriority(platform::Operation::QueuePriority::veryLow);
    operation->setQualityOfService(platform::QualityOfService::utility);
    operation->setName("SmartThumbnailList.thumbnail " + std::to_string(row));
    const QPointer<SmartThumbnailList> list(this);
    // The operation owns its blocks, so a strong pointer captured in them would keep it alive for
    // good. The Renders object is captured strongly below so that it outlives the list.
    const std::weak_ptr<TaskOperation> weakOperation = operation;
    operation->addExecutionBlock(
        [list, weakOperation, row, hook = renderHook_, renders = renders_] {
            renderStep(list, weakOperation, row, hook, renders);
        });
    pendingThumbnailOps_[row] = operation;
    operation->setCompletionBlock([list, weakOperation, row] {
        platform::MainQueue::async([list, weakOperation, row] {
            if (!list) return;
            // Only while the entry is still this render's: after a cancel a
            // newer request for the row may have taken its place.
            auto entry = list->pendingThumbnailOps_.find(row);
            // The map holds its operations strongly, so if this lock fails, the row's entry cannot
            // be this render's.
            const auto operation = weakOperation.lock();
            if (entry != list->pendingThumbnailOps_.end() && operation && entry->second == operation) {
                list->pendingThumbnailOps_.erase(entry);
            }
        });
    });
    thumbnailQueue_.addOperation(operation);
}

void SmartThumbnailList::renderStep(QPointer<SmartThumbnailList> list, std::weak_ptr<TaskOperation> weakOperation,
                                    int row, RenderHook hook, std::shared_ptr<Renders> renders) {
    if (auto operation = weakOperation.lock(); !operation || operation->isCancelled()) return;
    // The page is looked up on the main thread, where the list and its
    // controller live; the page itself is an immutable snapshot, rendered here.
    std::shared_ptr<const vellumokit::ZedodAZAPage> page;
    double ratio = 1.0;
    // Capturing by reference works because this thread waits until the block has run.
    platform::MainQueue::sync([&] {
        const auto operation = weakOperation.lock();
        if (!list || !operation || operation->isCancelled()) return;
        PDFViewController* controller = list->viewController();
        if (controller == nullptr) return;
        const auto document = controller->manager()->document();
        // Pages may have been removed since the render was queued, so the row is checked against
        // the current count.
        if (!document || row >= document->pageCount()) return;
        page = document->page(row);
        if (list->tableView_) ratio = list->tableView_->devicePixelRatioF();
    });
    if (!page) return;
    const auto operation = weakOperation.lock();
    if (!operation) return;
    {
        // Checked under the lock the list's end takes after cancelling.
        std::lock_guard lock(renders->mutex);
        if (operation->isCancelled()) return;
        ++renders->running;
    }
    // The destructor lowers the count on every way out of the function, including an exception. A
    // missed decrement would leave the list's destructor waiting forever.
    struct Finished {
        Renders& renders;
        ~Finished() {
            std::lock_guard lock(renders.mutex);
            --renders.running;
            renders.done.notify_all();
        }
    } finished{*renders};

    // At a pixel ratio of 1.5 the square is 296 * 1.5 = 444 pixels on a side.
    const int side = int(std::lround(kThumbnailSize * ratio));
    // The identity is that of the page actually drawn. If the row shows another page by the time
    // the image arrives, objectValue sees the mismatch and does not use the image.
    const std::uint64_t identity = page->identity();
    if (hook) hook(row, identity, false);
    std::optional<QImage> image;
    {
        platform::RenderPriorityScope scope(platform::RenderPriority::thumbnail);
        image = vellumokit::smartPageThumbnail(*page, QSize(side, side));
    }
    if (hook) hook(row, identity, true);
    // A page that cannot be drawn keeps the placeholder; the renderer has
    // said why.
    if (!image || image->isNull() || operation->isCancelled()) return;
    // With the ratio set, an image 592 pixels wide at ratio 2 counts as 296 wide in layout.
    image->setDevicePixelRatio(ratio);
    // Image, signature and the row's reload reach the main thread together.
    platform::MainQueue::async([list, operation, row, identity, drawn = std::move(*image)] {
        // A cancel can also come between the end of drawing and this step, and then the image is
        // dropped.
        if (!list || operation->isCancelled()) return;
        list->thumbnailRendered(row, identity, drawn);
    });
}

void SmartThumbnailList::thumbnailRendered(int row, std::uint64_t identity, const QImage& image) {
    // The image must be stored before the row is reloaded, or the repaint would find no image and
    // ask for another render.
    thumbnailCache_.insert(row, {image, identity});
    rowPageSignatures_[row] = identity;
    reloadRow(row);
}

// --- selection ---

void SmartThumbnailList::tableViewSelectionDidChange() {
    if (!tableView_) return;
    QItemSelectionModel* selection = tableView_->selectionModel();
    int selectedRow = -1;
    const QModelIndex current = selection->currentIndex();
    // The current row decides while it is selected. It can be current but unselected, for example
    // after being toggled off, and then the last of the selected rows is used.
    if (current.isValid() && selection->isSelected(current)) {
        selectedRow = current.row();
    } else if (const QModelIndexList rows = selection->selectedRows(); !rows.isEmpty()) {
        selectedRow = rows.last().row();
    }
    log().info("selectedRow " + std::to_string(selectedRow));
    if (selectedRow < 0) return;
    ZedodAZAView* view = pdfView();
    // The footer's row equals the page count, so selecting it moves nothing.
    if (view == nullptr || !view->document() || selectedRow >= view->document()->pageCount()) return;
    view->goToPage(selectedRow);
}

// --- reorder ---

bool SmartThumbnailList::validateDrop(int proposedRow, bool between) {
    // A proposed row equal to the page count is the gap between the last page and the footer.
    if (proposedRow < 0 || proposedRow > pageCount() || !between) return false;
    // Kept from the original, which let the drag session settle first.
    QThread::msleep(25);
    return true;
}

bool SmartThumbnailList::acceptDrop(const QMimeData* data, int row) {
    log().info("Start moving");
    if (!viewController_ || data == nullptr) return false;
    const auto manager = viewController_->manager();
    const auto document = manager->document();
    const int pages = document ? document->pageCount() : 0;
    if (row < 0 || row > pages) return false;

    // Rows outside the pages and repeats are dropped.
    std::vector<std::int64_t> rows;
    std::set<std::int64_t> seen;
    for (const QByteArray& line : data->data(dragDropMimeType()).split('\n')) {
        const auto parsed = parseRow(line);
        if (!parsed || *parsed < 0 || *parsed >= pages || !seen.insert(*parsed).second) continue;
        rows.push_back(*parsed);
    }
    if (rows.empty()) {
        log().info("Nothing to move");
        return false;
    }

    // The change notification of the move reaches the main thread through
    // the main queue; it is still silent when it arrives, since the step
    // that ends the silence is queued after it.
    silent_ = true;
    manager->move(rows, row);
    const QPointer<SmartThumbnailList> list(this);
    platform::MainQueue::async([list] {
        if (list) list->silent_ = false;
    });

    // documentContentChanged ignores this change while silent_ is set, so the same steps are taken
    // here: stop renders queued for the old order, forget them and schedule the reload.
    thumbnailQueue_.cancelAllOperations();
    pendingThumbnailOps_.clear();
    scheduleReload();
    log().info("End moving");
    return true;
}

}  // namespace vellumo
