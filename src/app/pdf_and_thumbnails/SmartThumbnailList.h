#pragma once

#include <condition_variable>
#include <mutex>

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "app/pdf_and_thumbnails/SmartThumbnailCache.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/ui/ViewController.h"

class QImage;
class QMimeData;

namespace vellumo {

class PDFViewController;
class SmartThumbnail;
class SmartThumbnailFooter;
class SmartThumbnailListModel;
class SmartThumbnailTableView;
class TaskOperation;
class ZedodAZAView;

// The sidebar of a document window: the document's pages as thumbnails, one
// row per page and a footer row last. Selecting a row shows its page in the
// PDF view; dragging rows reorders the pages; the buttons over the row under
// the pointer queue a delete or a rotation of that row's page. Reaches the
// document only through its PDF view controller.
//
// Thumbnails are rendered for the rows that are shown, on a queue of the
// list's own (two at a time, at very low priority), off the main thread, and
// kept by row together with the identity of the page they show: a row keeps
// its image while it shows the same page, and is rendered again when it
// shows another one (moved, rotated, replaced). Main thread only, but for
// the renders.
class SmartThumbnailList : public platform::ViewController {
    Q_OBJECT
public:
    // Points; every thumbnail is rendered to fit this square, times the
    // screen's pixel ratio.
    static constexpr int kThumbnailSize = 296;
    static constexpr std::size_t kCacheCountLimit = 600;
    static constexpr std::int64_t kCacheByteLimit = std::int64_t{64} * 1024 * 1024;
    static constexpr int kReloadDelayMilliseconds = 150;
    // The MIME type of a dragged row ("private.thumbnail-row").
    static QString dragDropMimeType();

    explicit SmartThumbnailList(QObject* parent = nullptr);
    ~SmartThumbnailList() override;

    // Held weakly; set by the controller each time its view appears.
    PDFViewController* viewController() const;
    void setViewController(PDFViewController* controller);

    // Null until the view is loaded.
    SmartThumbnailTableView* tableView() const;
    SmartThumbnailListModel* model() const;
    SmartThumbnailFooter* footer() const;

    // The page count of the PDF view's document; 0 without controller,
    // view or document.
    int pageCount() const;
    // The row's object value: the footer's, a page's cached image while it
    // belongs to the page the row shows, else the placeholder (and a render
    // of the row is queued).
    std::shared_ptr<const SmartThumbnail> objectValue(int row);

    // Takes the rows anew. With the same count the rows' data is reloaded;
    // with another the rows are reset and the selection put back without
    // telling anyone, so the PDF view stays where it is.
    void reloadData();
    void reloadRow(int row);
    // Reloads every row 0.15 s from now, replacing a reload scheduled before.
    void scheduleReload();
    bool isReloadScheduled() const { return reloadTimer_.isActive(); }
    // Queues the render of a row unless one is pending.
    void requestThumbnail(int row);

    // Drops: only between rows, up to above the footer (after the last page).
    bool validateDrop(int proposedRow, bool between);
    // Moves the pages of the dragged rows before row `row`; false when
    // nothing was moved.
    bool acceptDrop(const QMimeData* data, int row);
    void tableViewSelectionDidChange();

    bool silent() const { return silent_; }
    platform::OperationQueue& thumbnailQueue() { return thumbnailQueue_; }
    SmartThumbnailCache& thumbnailCache() { return thumbnailCache_; }
    const std::map<int, std::shared_ptr<TaskOperation>>& pendingThumbnailOps() const { return pendingThumbnailOps_; }
    const std::unordered_map<int, std::uint64_t>& rowPageSignatures() const { return rowPageSignatures_; }
    // Full reloads so far, and content changes the list reacted to.
    int reloadCount() const { return reloadCount_; }
    int handledContentChanges() const { return handledContentChanges_; }

    // Called on the render's thread right before and after each render
    // (tests count them). Taken by the renders queued after it is set.
    using RenderHook = std::function<void(int row, std::uint64_t identity, bool finished)>;
    void setRenderHook(RenderHook hook) { renderHook_ = std::move(hook); }

protected:
    QWidget* loadView() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void documentContentChanged();
    void thumbnailRendered(int row, std::uint64_t identity, const QImage& image);
    void makeFooter();
    void watchPDFViewScrolling();
    ZedodAZAView* pdfView() const;
    // Renders under way off the main thread, which the list's end waits for:
    // they draw through the kit's renderer, which must outlive them.
    struct Renders {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    static void renderStep(QPointer<SmartThumbnailList> list, std::weak_ptr<TaskOperation> operation, int row,
                           RenderHook hook, std::shared_ptr<Renders> renders);

    QPointer<SmartThumbnailTableView> tableView_;
    QPointer<SmartThumbnailListModel> model_;
    QPointer<SmartThumbnailFooter> footer_;
    bool silent_ = false;
    QPointer<PDFViewController> viewController_;
    SmartThumbnailCache thumbnailCache_{kCacheCountLimit, kCacheByteLimit};
    platform::OperationQueue thumbnailQueue_{"SmartThumbnailList.thumbnail"};
    std::shared_ptr<Renders> renders_ = std::make_shared<Renders>();
    std::map<int, std::shared_ptr<TaskOperation>> pendingThumbnailOps_;
    std::unordered_map<int, std::uint64_t> rowPageSignatures_;
    QTimer reloadTimer_;
    platform::ObserverToken contentObserver_;
    QPointer<ZedodAZAView> watchedPDFView_;
    RenderHook renderHook_;
    int reloadCount_ = 0;
    int handledContentChanges_ = 0;
};

}  // namespace vellumo
