/*
 * Lays out the pages of a PDF in a scrolling viewport, has them rendered off the main thread, and
 * paints the cached renders with the text selection and links on top. Each change of document,
 * mode, scale, size or scroll position ends in changed(), which finds the current page, gives the
 * worker a fresh wanted list and repaints. Finished images are posted back to deliver(), which
 * caches them by page identity and scale, trims the cache and repaints. Painting never waits for a
 * render: it stretches the nearest cached image, or leaves the page white. The view's state stays
 * on the main thread, and scroll bars moved by code are guarded by relayingOut so that one move
 * gives one update.
 */
#include "platform/pdf/PDFView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/pdf/PDFPageLayout.h"
#include "platform/pdf/PDFRenderCache.h"
#include "platform/pdf/PDFRenderWorker.h"

namespace platform {
namespace {

// A page whose whole render would pass this many pixels is drawn only where
// visible, whatever the budget.
constexpr double kMaxWholePagePixels = double(1 << 26);
// The square root of two, so two steps double the scale: 1.0, then about 1.414, then 2.0.
constexpr double kZoomStep = 1.4142135623730951;
// In viewport pixels, the unit of the scroll bars.
constexpr int kScrollStep = 20;

// Zero inside the rectangle, otherwise the straight distance to its nearest edge or corner. For a
// rectangle from (0, 0) to (100, 100) and the point (103, 104), dx is 3, dy is 4 and the result is
// 5.
double distanceToRect(const QRectF& rect, QPointF point) {
    const double dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
    const double dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

}  // namespace

// Three coordinate systems meet here: viewport pixels, layout pixels at the current scale, and
// page points that do not depend on scale. origin() leads from layout to viewport, and
// toPagePoint() from viewport to page. Whatever must outlive a zoom or scroll, such as the
// selection and the press position, is kept in page points.
struct PDFView::Private {
    struct PageInfo {
        // Stays 0 for a page the document could not supply.
        std::uint64_t identity = 0;
        QSizeF size;  // displayed points
    };

    PDFView* view = nullptr;
    int mode = singlePageContinuous;
    bool autoScales = false;
    double scale = 1.0;
    // The row shown by the one-at-a-time modes.
    int shownRow = 0;
    std::vector<PageInfo> pages;
    // The sizes of `pages` again, in the same order, in the form the layout takes; both must be
    // refilled together.
    std::vector<QSizeF> sizes;
    // If two pages share an identity, the lower index is kept.
    std::map<std::uint64_t, int> indexOfIdentity;
    std::map<int, std::vector<PDFLink>> links;  // read when first needed
    PDFPageLayout layout;
    PDFRenderCache cache;
    std::int64_t budget = kDefaultCacheBudget;
    std::unique_ptr<PDFRenderWorker> worker;
    int currentPage = -1;
    // Set while code moves the scroll bars, so that scrollContentsBy() does not run changed() on a
    // half-finished layout.
    bool relayingOut = false;

    // Selection, on one page.
    int selectionPage = -1;
    // Painting checks this as well as the index, so a highlight is not drawn over a different page
    // that took the same place.
    std::uint64_t selectionIdentity = 0;
    PDFTextSelection selection;

    // The left-button press under way.
    bool pressed = false;
    // Remains set after the button is released, until the next press clears it.
    bool dragging = false;
    QPoint pressPoint;
    int pressPage = -1;
    QPointF pressPagePoint;
    std::optional<PDFLink> pressLink;

    // A point is 1/72 inch: at 96 dots per inch, scale 1 gives 1.333 pixels per point.
    double pixelsPerPointAtScale1() const { return view->viewport()->logicalDpiX() / 72.0; }
    double pixelsPerPoint() const { return scale * pixelsPerPointAtScale1(); }
    // Device pixels per point, used for renders and cache lookups. At 96 dots per inch, scale 1.5
    // and a device pixel ratio of 2 it is 4.
    double renderScale() const { return pixelsPerPoint() * view->viewport()->devicePixelRatioF(); }

    // Where the layout's top left corner falls in the viewport, each axis on its own. Content
    // narrower than the viewport is centred: 600 in 800 gives 100. Otherwise it follows the scroll
    // bar: a value of 150 gives -150.
    QPointF origin() const {
        const QSizeF content = layout.contentSize();
        const QSize area = view->viewport()->size();
        const double x = content.width() < area.width() ? (area.width() - content.width()) / 2
                                                        : -double(view->horizontalScrollBar()->value());
        const double y = content.height() < area.height() ? (area.height() - content.height()) / 2
                                                          : -double(view->verticalScrollBar()->value());
        return {x, y};
    }

    // An empty layout rectangle is returned as a plain empty one, without the origin added, so
    // callers can test isEmpty().
    QRectF pageRect(int index) const {
        const QRectF rect = layout.pageRect(index);
        return rect.isEmpty() ? QRectF() : rect.translated(origin());
    }

    // Not limited to the page: a point left of or above it gives negative coordinates, which
    // callers must clamp if they need to.
    QPointF toPagePoint(int index, QPointF viewportPoint) const {
        return (viewportPoint - pageRect(index).topLeft()) / pixelsPerPoint();
    }

    // Laid-out pages: all of them in the continuous modes, the shown row otherwise.
    std::pair<int, int> laidOutRange() const {
        // The range is half open and cut to the page count. With 5 pages in a two-up mode and a
        // row starting at page 4, it is {4, 5}, not {4, 6}.
        const int count = static_cast<int>(pages.size());
        if (PDFPageLayout::isContinuous(mode)) return {0, count};
        const int first = PDFPageLayout::firstPageOfRow(mode, shownRow);
        return {std::min(first, count), std::min(count, first + (PDFPageLayout::isTwoUp(mode) ? 2 : 1))};
    }

    // A page containing the point wins at once. Otherwise the closest is returned if `nearest` is
    // set, the lower index winning a tie, and -1 if it is not or nothing is laid out.
    int pageAt(QPointF point, bool nearest) const {
        const auto [first, last] = laidOutRange();
        int best = -1;
        double bestDistance = std::numeric_limits<double>::max();
        for (int i = first; i < last; ++i) {
            const QRectF rect = pageRect(i);
            if (rect.contains(point)) return i;
            const double distance = distanceToRect(rect, point);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return nearest ? best : -1;
    }

    std::vector<int> visiblePages() const {
        std::vector<int> visible;
        const QRectF area = view->viewport()->rect();
        const auto [first, last] = laidOutRange();
        for (int i = first; i < last; ++i) {
            if (pageRect(i).intersects(area)) visible.push_back(i);
        }
        return visible;
    }

    // Tells whether a page is rendered by clip instead of whole. At 4 bytes a pixel, one render
    // may take at most a quarter of the budget. A page of 612 by 792 points at render scale 2 is
    // 1224 by 1584 pixels, about 7.8 million bytes, so it counts as large once the budget is below
    // about 31 million.
    bool isLarge(int index) const {
        const double s = renderScale();
        const QSizeF size = pages[index].size;
        const double pixels = std::ceil(size.width() * s) * std::ceil(size.height() * s);
        return pixels > kMaxWholePagePixels || pixels * 4 > double(budget) / 4;
    }

    // The visible part of a page, in displayed page points.
    QRectF visiblePart(int index) const {
        // With a page's top at -200, a viewport 600 high and 2 pixels per point, the part starts
        // 100 points down and is 300 points high. A page out of view gives an empty rectangle.
        const QRectF rect = pageRect(index).intersected(QRectF(view->viewport()->rect()));
        if (rect.isEmpty()) return {};
        const double ppp = pixelsPerPoint();
        const QPointF topLeft = pageRect(index).topLeft();
        return QRectF((rect.topLeft() - topLeft) / ppp, rect.size() / ppp);
    }

    // An empty result is stored too, so a page without links is read once. The reference stays
    // valid while other pages are added, but not past setDocument(), which clears the map.
    const std::vector<PDFLink>& linksOf(int index) {
        auto found = links.find(index);
        if (found != links.end()) return found->second;
        std::vector<PDFLink> pageLinks;
        if (view->document_) {
            if (auto page = view->document_->pdfPage(index)) pageLinks = page->links();
        }
        return links.emplace(index, std::move(pageLinks)).first->second;
    }

    // The point must lie on a page, not merely near one. Where links overlap, the first in the
    // page's list wins.
    std::optional<PDFLink> linkAt(QPointF point) {
        const int index = pageAt(point, false);
        if (index < 0) return std::nullopt;
        const QPointF pagePoint = toPagePoint(index, point);
        for (const PDFLink& link : linksOf(index)) {
            if (link.rect.contains(pagePoint)) return link;
        }
        return std::nullopt;
    }

    // Needs the layout already built, since the ranges come from its content size. Half a pixel is
    // forgiven, so rounding in a fitted layout does not make it scrollable: 800.4 in 800 gives a
    // range of 0, while 800.6 gives 1.
    void updateScrollBars() {
        const QSizeF content = layout.contentSize();
        const QSize area = view->viewport()->size();
        QScrollBar* h = view->horizontalScrollBar();
        QScrollBar* v = view->verticalScrollBar();
        h->setRange(0, std::max(0, int(std::ceil(content.width() - area.width() - 0.5))));
        v->setRange(0, std::max(0, int(std::ceil(content.height() - area.height() - 0.5))));
        h->setPageStep(area.width());
        v->setPageStep(area.height());
        h->setSingleStep(kScrollStep);
        v->setSingleStep(kScrollStep);
    }

    // Lays the pages out again at the (fitted) scale. With an anchor, the
    // point of the current page under the viewport's centre stays there.
    void relayout(bool keepAnchor) {
        // The anchor has to be read before scale and layout change, because toPagePoint() uses
        // both.
        const QPointF centre = QRectF(view->viewport()->rect()).center();
        int anchorPage = -1;
        QPointF anchorPoint;
        if (keepAnchor && !pages.empty() && !pageRect(currentPage).isEmpty()) {
            anchorPage = currentPage;
            anchorPoint = toPagePoint(anchorPage, centre);
        }
        const double oldScale = scale;
        if (autoScales && !pages.empty()) {
            // The fit depends on the shown row as well as on the viewport, so turning to a row of
            // another size can change the scale.
            scale = std::clamp(PDFPageLayout::fitScale(sizes, mode, shownRow, QSizeF(view->viewport()->size()),
                                                       pixelsPerPointAtScale1()),
                               kMinScale, kMaxScale);
        }
        layout.build(sizes, mode, shownRow, scale, pixelsPerPoint());
        // Setting a range can move a bar's value by itself, so the guard must be up before
        // updateScrollBars(), not just before setValue().
        relayingOut = true;
        updateScrollBars();
        if (anchorPage >= 0) {
            const QRectF rect = layout.pageRect(anchorPage);
            // Solves for the scroll value that puts the anchor back under the centre. With the
            // page's top at 0, an anchor 300 points down, 2 pixels per point and the centre at
            // 400, the value is 600 - 400 = 200. The scroll bars limit it to their range, so near
            // the ends of the content the anchor can shift.
            const QPointF wanted = rect.topLeft() + anchorPoint * pixelsPerPoint() - centre;
            view->horizontalScrollBar()->setValue(int(std::lround(wanted.x())));
            view->verticalScrollBar()->setValue(int(std::lround(wanted.y())));
        }
        relayingOut = false;
        // setScaleFactor() stores its scale before calling here and emits its own signal, so this
        // one reports only a change made by fitting.
        if (scale != oldScale) emit view->scaleChanged(scale);
        changed();
    }

    // After every move of the pages: current page, wanted list, repaint.
    void changed() {
        updateCurrentPage();
        updateWanted();
        view->viewport()->update();
    }

    void updateCurrentPage() {
        // The nearest page is taken, so a centre that falls in the gap between two pages still has
        // a current page.
        const int page = pages.empty() ? -1 : pageAt(QRectF(view->viewport()->rect()).center(), true);
        if (page != currentPage) {
            // Stored before the signal, so that a slot asking for currentPage() gets the new
            // value.
            currentPage = page;
            emit view->currentPageChanged(page);
        }
    }

    // Out-of-range rows are clamped, to 0 when there are no pages. `atEnd` shows the bottom of the
    // row, which lets backward scrolling carry on from where the previous page ends.
    void showRow(int row, bool atEnd) {
        const int rows = PDFPageLayout::rowCount(mode, static_cast<int>(pages.size()));
        row = std::clamp(row, 0, std::max(0, rows - 1));
        shownRow = row;
        relayout(false);
        // The scroll bar can be set only after the relayout, as its maximum belongs to the new
        // row. The guard holds back the update for this move, so changed() is called by hand.
        relayingOut = true;
        view->verticalScrollBar()->setValue(atEnd ? view->verticalScrollBar()->maximum() : 0);
        relayingOut = false;
        changed();
    }

    // The wanted list: visible pages nearest the centre first, then those
    // within a screen before and after.
    void updateWanted() {
        // The worker is created last in the constructor and dropped in the destructor, and events
        // may reach the view outside that span.
        if (!worker) return;
        std::vector<PDFRenderRequest> wanted;
        if (!view->document_ || pages.empty()) {
            // An empty list drops requests still waiting from the previous document.
            worker->setWanted({});
            return;
        }
        const double s = renderScale();
        const QRectF area = view->viewport()->rect();
        const QPointF centre = area.center();
        // One viewport height is added above and below, nothing at the sides: for a height of 600
        // it covers -600 to 1200.
        const QRectF around = area.adjusted(0, -area.height(), 0, area.height());
        std::vector<std::pair<double, int>> visible;
        std::vector<std::pair<double, int>> near;
        const auto [first, last] = laidOutRange();
        for (int i = first; i < last; ++i) {
            const QRectF rect = pageRect(i);
            if (rect.intersects(area)) {
                // Distance comes first in the pair, so sorting puts the page under the centre, at
                // distance 0, in front and breaks ties by index.
                visible.emplace_back(distanceToRect(rect, centre), i);
            } else if (rect.intersects(around)) {
                near.emplace_back(distanceToRect(rect, centre), i);
            }
        }
        // Only the shown row is laid out in these modes, so the loop above cannot find its
        // neighbours.
        if (!PDFPageLayout::isContinuous(mode)) {
            // The pages a turn shows next and before.
            const int rows = PDFPageLayout::rowCount(mode, static_cast<int>(pages.size()));
            // Ranks in steps of 1e9 stand in for distances and sort after real ones. In a two-up
            // mode the next row gets 1e9 and 2e9 and the previous row 3e9 and 4e9, so a forward
            // turn is prepared first.
            double order = 1;
            for (int row : {shownRow + 1, shownRow - 1}) {
                if (row < 0 || row >= rows) continue;
                const int firstOfRow = PDFPageLayout::firstPageOfRow(mode, row);
                const int lastOfRow = std::min<int>(static_cast<int>(pages.size()),
                                                    firstOfRow + (PDFPageLayout::isTwoUp(mode) ? 2 : 1));
                for (int i = firstOfRow; i < lastOfRow; ++i) near.emplace_back(order++ * 1e9, i);
            }
        }
        std::sort(visible.begin(), visible.end());
        std::sort(near.begin(), near.end());
        // Adds a page only if its render is not cached, not pending and has not failed at this
        // scale. Without the failure check, a page that cannot be rendered would be asked for
        // again at every scroll.
        auto request = [&](int index, bool isVisible) {
            const PageInfo& info = pages[index];
            if (cache.failed(info.identity, s)) return;
            QRectF clip;
            if (isLarge(index)) {
                // A large page is drawn only for its visible part, and a nearby page has none yet.
                if (!isVisible) return;
                const QRectF needed = visiblePart(index);
                if (needed.isEmpty()) return;
                const PDFRenderEntry* entry = cache.exact(info.identity, s);
                // A clip at the right scale is enough only while it covers all that is visible;
                // scrolling beyond it calls for a new one.
                if (entry != nullptr && entry->clip.contains(needed)) return;
                if (worker->isPending(info.identity, s, needed)) return;
                // A margin around the visible part, so that small scrolls need
                // no new render.
                const QSizeF margin = QSizeF(area.size()) / pixelsPerPoint() / 4;
                clip = needed.adjusted(-margin.width(), -margin.height(), margin.width(), margin.height())
                           .intersected(QRectF(QPointF(0, 0), info.size));
                // The margin is given up if it would push this one render over a quarter of the
                // budget.
                if (clip.width() * clip.height() * s * s * 4 > double(budget) / 4) clip = needed;
            } else {
                if (cache.exact(info.identity, s) != nullptr) return;
                if (worker->isPending(info.identity, s, {})) return;
            }
            auto page = view->document_->pdfPage(index);
            if (!page) return;
            wanted.push_back(PDFRenderRequest{index, std::move(page), info.identity, s, clip});
        };
        for (const auto& [distance, index] : visible) request(index, true);
        for (const auto& [distance, index] : near) request(index, false);
        // Replaces the whole list. Requests still waiting do not count as pending, so they were
        // added again above and are not lost.
        worker->setWanted(std::move(wanted));
    }

    // How readily an entry goes when the cache is over budget: renders of
    // other documents first, then pages by their distance from the visible
    // ones; never a visible page's render at the current scale, nor the only
    // one a visible page has.
    void evict() {
        // A higher score goes sooner, and -1 keeps the entry. With pages 4 and 5 visible, a render
        // of page 9 scores 5 and one of page 3 scores 2.
        const std::vector<int> visible = visiblePages();
        const double s = renderScale();
        cache.evict(budget, [&](const PDFRenderEntry& entry) -> double {
            auto found = indexOfIdentity.find(entry.identity);
            if (found == indexOfIdentity.end()) return std::numeric_limits<double>::max();
            const int index = found->second;
            if (std::find(visible.begin(), visible.end(), index) != visible.end()) {
                // Scales are compared by the cache's key, not as raw doubles, so this agrees with
                // what exact() finds.
                const bool current = PDFRenderCache::scaleKey(entry.scale) == PDFRenderCache::scaleKey(s);
                if (current || cache.exact(entry.identity, s) == nullptr) return -1;
                // The page has a render at the current scale, so this one can go, though after
                // those of pages out of view.
                return 0;
            }
            int distance = std::numeric_limits<int>::max();
            for (int v : visible) distance = std::min(distance, std::abs(v - index));
            // With nothing visible the loop leaves the distance at its maximum, so the current
            // page is the reference instead.
            if (visible.empty()) distance = std::abs(currentPage - index);
            return 1.0 + distance;
        });
    }

    // Runs on the main thread for each finished render. taken() comes before every early return;
    // otherwise the worker would keep the request as pending and updateWanted() would not ask for
    // that page and scale again.
    void deliver(const PDFRenderRequest& request, const std::optional<QImage>& image) {
        worker->taken(request);
        if (!image || image->isNull()) {
            cache.markFailed(request.identity, request.scale);
            return;
        }
        auto found = indexOfIdentity.find(request.identity);
        // Kept only for a page of the document shown now.
        if (found == indexOfIdentity.end()) return;
        const int index = found->second;
        PDFRenderEntry entry;
        entry.identity = request.identity;
        entry.scale = request.scale;
        // An empty clip means the whole page in a request, but an entry stores the real rectangle,
        // so that contains() works for both kinds.
        entry.clip = request.clip.isEmpty() ? QRectF(QPointF(0, 0), pages[index].size) : request.clip;
        entry.image = *image;
        cache.insert(std::move(entry));
        // Eviction may remove the entry just inserted, which is why exact() is asked again before
        // the signal. The signal also needs the scale to be current still, since the user may have
        // zoomed during the render.
        evict();
        view->viewport()->update();
        if (cache.exact(request.identity, request.scale) != nullptr &&
            PDFRenderCache::scaleKey(request.scale) == PDFRenderCache::scaleKey(renderScale())) {
            emit view->pageRendered(index);
        }
    }

    // The image is fitted to its clip at the current scale, so one rendered at another scale is
    // stretched to the right place. A clip starting 100 points down, on a page whose top is at
    // -200, begins at 0 with 2 pixels per point.
    void drawEntry(QPainter& painter, const QRectF& pageRect, const PDFRenderEntry& entry) const {
        const double ppp = pixelsPerPoint();
        const QRectF target(pageRect.topLeft() + entry.clip.topLeft() * ppp, entry.clip.size() * ppp);
        painter.drawImage(target, entry.image, QRectF(entry.image.rect()));
    }
};

PDFView::PDFView(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Private>()) {
    d_->view = this;
    // Move events are needed without a button held, to show the link cursor.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // Matches the initial continuous mode; setDisplayMode() changes it with the mode. A bar that
    // is always there keeps the viewport width, and so the fitted scale, from changing with the
    // content.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPointer<PDFView> self(this);
    d_->worker = std::make_unique<PDFRenderWorker>(
        [self](PDFRenderRequest request, std::optional<QImage> image) {
            // This callback runs on the render thread, so it only moves the result into a
            // main-thread task. The guarded pointer is tested there, and results that arrive after
            // the view is gone are dropped.
            MainQueue::async([self, request = std::move(request), image = std::move(image)] {
                if (self) self->d_->deliver(request, image);
            });
        });
}

PDFView::~PDFView() {
    // Joined first: a render under way finishes before anything goes away.
    d_->worker.reset();
}

// The per-page tables are rebuilt before the cache, the row and the layout, which all depend on
// them. Renders of pages whose identity also occurs in the new document survive, so reloading
// after a small change redraws little.
void PDFView::setDocument(std::shared_ptr<const PDFDocument> document) {
    document_ = std::move(document);
    d_->pages.clear();
    d_->sizes.clear();
    d_->indexOfIdentity.clear();
    d_->links.clear();
    d_->selectionPage = -1;
    d_->selection = {};
    // Ends a drag under way, whose page index belongs to the old document.
    d_->pressed = false;
    std::set<std::uint64_t> identities;
    if (document_) {
        const int count = std::max(0, document_->pageCount());
        d_->pages.reserve(count);
        for (int i = 0; i < count; ++i) {
            Private::PageInfo info;
            if (auto page = document_->pdfPage(i)) {
                info.identity = page->identity();
                info.size = page->displaySize();
            }
            // A page that is missing or has no size still gets an entry, so indexes here match the
            // document's page numbers.
            if (info.size.isEmpty()) info.size = QSizeF(612, 792);
            d_->pages.push_back(info);
            d_->sizes.push_back(info.size);
            d_->indexOfIdentity.emplace(info.identity, i);
            identities.insert(info.identity);
        }
    }
    d_->cache.retainOnly(identities);
    const int rows = PDFPageLayout::rowCount(d_->mode, static_cast<int>(d_->pages.size()));
    // The new document may have fewer rows, and the row must be valid before relayout() uses it.
    d_->shownRow = std::clamp(d_->shownRow, 0, std::max(0, rows - 1));
    // The scroll position stays, so a document that changed one page (a
    // rotation) is shown where it was.
    d_->relayout(false);
    emit documentChanged();
}

int PDFView::displayMode() const { return d_->mode; }

void PDFView::setDisplayMode(int mode) {
    mode = std::clamp(mode, 0, 3);
    if (mode == d_->mode) return;
    // Read before the switch, because relayout() picks a new current page from the scroll
    // position; goToPage() then returns to this one.
    const int page = std::max(0, d_->currentPage);
    d_->mode = mode;
    setVerticalScrollBarPolicy(PDFPageLayout::isContinuous(mode) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    d_->shownRow = PDFPageLayout::rowOfPage(mode, page);
    d_->relayout(false);
    if (!d_->pages.empty()) goToPage(page);
    emit displayModeChanged(mode);
}

bool PDFView::autoScales() const { return d_->autoScales; }

void PDFView::setAutoScales(bool autoScales) {
    if (autoScales == d_->autoScales) return;
    d_->autoScales = autoScales;
    // Turning fitting off needs no relayout: the last fitted scale simply stays.
    if (autoScales) d_->relayout(true);
    emit autoScalesChanged(autoScales);
}

double PDFView::scaleFactor() const { return d_->scale; }

// Infinite and NaN values are ignored and others are clamped. If the clamped scale is the present
// one, neither layout nor scaleChanged follows, though fitting has still been switched off.
void PDFView::setScaleFactor(double scale) {
    if (!std::isfinite(scale)) return;
    // A scale set by hand ends fitting, or the next resize would undo it.
    if (d_->autoScales) setAutoScales(false);
    scale = std::clamp(scale, kMinScale, kMaxScale);
    if (scale == d_->scale) return;
    d_->scale = scale;
    d_->relayout(true);
    emit scaleChanged(scale);
}

// The small tolerance makes a scale within rounding error of the limit count as being at it.
bool PDFView::canZoomIn() const { return d_->scale < kMaxScale - 1e-9; }
bool PDFView::canZoomOut() const { return d_->scale > kMinScale + 1e-9; }

void PDFView::zoomIn(QObject*) {
    setAutoScales(false);
    setScaleFactor(d_->scale * kZoomStep);
}

void PDFView::zoomOut(QObject*) {
    setAutoScales(false);
    setScaleFactor(d_->scale / kZoomStep);
}

int PDFView::currentPage() const { return d_->currentPage; }

// An index out of range is ignored. In the continuous modes the page's top is put at the
// viewport's top, as far as the scroll range allows, so a short last page may end up lower.
void PDFView::goToPage(int index) {
    if (index < 0 || index >= static_cast<int>(d_->pages.size())) return;
    if (!PDFPageLayout::isContinuous(d_->mode)) {
        d_->showRow(PDFPageLayout::rowOfPage(d_->mode, index), false);
        return;
    }
    d_->relayingOut = true;
    verticalScrollBar()->setValue(int(std::lround(d_->layout.pageRect(index).top())));
    d_->relayingOut = false;
    d_->changed();
}

int PDFView::pageAtPoint(QPoint viewportPoint, bool nearest) const {
    return d_->pageAt(QPointF(viewportPoint), nearest);
}

QRectF PDFView::pageRect(int index) const { return d_->pageRect(index); }

QString PDFView::selectedText() const { return d_->selectionPage >= 0 ? d_->selection.text : QString(); }

// A drag that caught no text has a selection page but does not count as a selection here.
bool PDFView::hasSelection() const { return d_->selectionPage >= 0 && !d_->selection.text.isEmpty(); }

void PDFView::clearSelection() {
    if (d_->selectionPage < 0) return;
    d_->selectionPage = -1;
    d_->selection = {};
    viewport()->update();
}

void PDFView::copy(QObject*) {
    if (!hasSelection()) return;
    QGuiApplication::clipboard()->setText(selectedText());
}

// The menu has no parent, so the caller must see to its deletion; both callers in this view set
// WA_DeleteOnClose. Enabled and checked states are taken now and do not follow later changes.
QMenu* PDFView::menuForEvent(QPoint) {
    auto* menu = new QMenu();
    auto add = [&](const char* title, const char* selector, auto slot) {
        QAction* action = menu->addAction(localize(QString::fromUtf8(title)));
        // The selector name is kept as the object name, which identifies the action whatever
        // language its title is in.
        action->setObjectName(QString::fromLatin1(selector));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add("Copy", "copy:", [this] { copy(); })->setEnabled(hasSelection());
    menu->addSeparator();
    // The order must match the mode numbers 0 to 3, as the loop below uses the index as the mode.
    const std::pair<const char*, const char*> modes[] = {
        {"Single Page", "setPDFDisplayModeSingle:"},
        {"Single Page Continuous", "setPDFDisplayModeSingleContinuous:"},
        {"Two Pages", "setPDFDisplayModeTwoUp:"},
        {"Two Pages Continuous", "setPDFDisplayModeTwoUpContinuous:"},
    };
    for (int mode = 0; mode < 4; ++mode) {
        QAction* action = add(modes[mode].first, modes[mode].second, [this, mode] { setDisplayMode(mode); });
        action->setCheckable(true);
        action->setChecked(displayMode() == mode);
    }
    menu->addSeparator();
    QAction* fit = add("Automatically Resize", "togglePDFAutoScales:", [this] { setAutoScales(!autoScales()); });
    fit->setCheckable(true);
    fit->setChecked(autoScales());
    add("Actual Size", "setPDFActualSize:", [this] {
        setAutoScales(false);
        setScaleFactor(1.0);
    });
    add("Zoom In", "zoomIn:", [this] { zoomIn(); })->setEnabled(canZoomIn());
    add("Zoom Out", "zoomOut:", [this] { zoomOut(); })->setEnabled(canZoomOut());
    return menu;
}

// A negative budget becomes 0. The wanted list is rebuilt after eviction because the budget also
// decides which pages are large.
void PDFView::setCacheBudget(std::int64_t bytes) {
    d_->budget = std::max<std::int64_t>(0, bytes);
    d_->evict();
    d_->updateWanted();
    viewport()->update();
}

std::int64_t PDFView::cacheBudget() const { return d_->budget; }
std::int64_t PDFView::cacheBytes() const { return d_->cache.bytes(); }
std::int64_t PDFView::cacheHighWater() const { return d_->cache.highWater(); }

std::vector<int> PDFView::wantedPages() const { return d_->worker->wantedPages(); }

void PDFView::setRenderHook(RenderHook hook) { d_->worker->setHook(std::move(hook)); }

void PDFView::rightMouseDown(QMouseEvent* event) {
    QMenu* menu = menuForEvent(event->position().toPoint());
    if (menu == nullptr) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the menu must delete itself when it closes.
    menu->popup(event->globalPosition().toPoint());
}

void PDFView::mouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position();
    d_->pressed = true;
    d_->dragging = false;
    d_->pressPoint = point.toPoint();
    // The nearest page is taken so that a selection can start in the margin, whereas a link must
    // be hit exactly.
    d_->pressPage = d_->pageAt(point, true);
    d_->pressPagePoint = d_->pressPage >= 0 ? d_->toPagePoint(d_->pressPage, point) : QPointF();
    d_->pressLink = d_->linkAt(point);
}

// Painted from back to front: background, then for each page its shadow, border, white sheet,
// cached images and selection. It only reads the cache and requests nothing.
void PDFView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor(0x8e, 0x8e, 0x8e));
    if (!document_ || d_->pages.empty()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = d_->renderScale();
    const auto [first, last] = d_->laidOutRange();
    for (int i = first; i < last; ++i) {
        const QRectF rect = d_->pageRect(i);
        if (!rect.intersects(QRectF(event->rect()))) continue;
        painter.fillRect(rect.translated(2, 2), QColor(0, 0, 0, 70));
        painter.setPen(QColor(0, 0, 0, 110));
        painter.drawRect(rect.adjusted(-1, -1, 0, 0));
        painter.fillRect(rect, Qt::white);
        const std::uint64_t identity = d_->pages[i].identity;
        // Keyed by identity: a page that changed never shows its old image.
        const PDFRenderEntry* exact = d_->cache.exact(identity, s);
        const QRectF needed = d_->visiblePart(i);
        // When the exact render is missing or covers only part of what is visible, the nearest
        // other one goes underneath. The exact one is then drawn over it, sharp where it reaches.
        if (exact == nullptr || !exact->clip.contains(needed)) {
            if (const PDFRenderEntry* stand_in = d_->cache.nearest(identity, s)) d_->drawEntry(painter, rect, *stand_in);
        }
        if (exact != nullptr) d_->drawEntry(painter, rect, *exact);
        if (d_->selectionPage == i && d_->selectionIdentity == identity) {
            // Restoring matters for the next page, whose border is drawn with drawRect(), which
            // would fill with the highlight brush.
            painter.save();
            painter.setPen(Qt::NoPen);
            QColor highlight = palette().color(QPalette::Highlight);
            highlight.setAlpha(90);
            painter.setBrush(highlight);
            const double ppp = d_->pixelsPerPoint();
            for (const QPolygonF& polygon : d_->selection.bounds) {
                QPolygonF shown;
                // The bounds are in page points, so the highlight follows zooming and scrolling
                // without a new selection.
                for (const QPointF& p : polygon) shown << rect.topLeft() + p * ppp;
                painter.drawPolygon(shown);
            }
            painter.restore();
        }
    }
}

void PDFView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    d_->relayout(true);
}

// The viewport's pixels are not shifted; changed() repaints everything at the new position.
void PDFView::scrollContentsBy(int, int) {
    if (d_->relayingOut) return;
    d_->changed();
}

void PDFView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        rightMouseDown(event);
    } else {
        mouseDown(event);
    }
    event->accept();
}

void PDFView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (d_->pressed && (event->buttons() & Qt::LeftButton)) {
        // Movement below the system's drag distance still counts as a click. Once passed, the drag
        // stays on even if the pointer comes back.
        if (!d_->dragging &&
            (point.toPoint() - d_->pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            d_->dragging = true;
        }
        if (d_->dragging && d_->pressPage >= 0 && document_) {
            if (auto page = document_->pdfPage(d_->pressPage)) {
                const QSizeF size = d_->pages[d_->pressPage].size;
                QPointF end = d_->toPagePoint(d_->pressPage, point);
                // The selection stays on the page where the press began: on a page 612 points
                // wide, a pointer at 700 selects up to 612.
                end = QPointF(std::clamp(end.x(), 0.0, size.width()), std::clamp(end.y(), 0.0, size.height()));
                d_->selection = page->selectText(d_->pressPagePoint, end);
                d_->selectionPage = d_->pressPage;
                d_->selectionIdentity = d_->pages[d_->pressPage].identity;
                viewport()->update();
            }
        }
        // The link cursor is left alone while the button is held.
        return;
    }
    if (d_->linkAt(point)) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void PDFView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !d_->pressed) return;
    d_->pressed = false;
    // A drag keeps its selection and follows no link; a plain click clears the selection first.
    if (d_->dragging) return;
    clearSelection();
    const std::optional<PDFLink> link = d_->linkAt(event->position());
    // A link is followed only if press and release hit the same one, judged by its rectangle, so
    // sliding off cancels the click.
    if (!d_->pressLink || !link || link->rect != d_->pressLink->rect) return;
    // An address takes precedence over a page destination and is handed to the delegate; without a
    // delegate nothing happens.
    if (!link->url.isEmpty()) {
        if (delegate_ != nullptr) delegate_->pdfViewWillClickOnLink(this, QUrl(link->url));
    } else if (link->destinationPage >= 0) {
        goToPage(link->destinationPage);
    }
}

void PDFView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One zoom step for each event, however large its delta; a purely horizontal one is
        // accepted without zooming.
        if (event->angleDelta().y() > 0) zoomIn();
        if (event->angleDelta().y() < 0) zoomOut();
        event->accept();
        return;
    }
    if (!PDFPageLayout::isContinuous(d_->mode) && !d_->pages.empty()) {
        QScrollBar* v = verticalScrollBar();
        const int delta = event->angleDelta().y();
        const int rows = PDFPageLayout::rowCount(d_->mode, static_cast<int>(d_->pages.size()));
        // Scrolling past the end of the shown page turns to the next one.
        if (delta < 0 && v->value() >= v->maximum() && d_->shownRow + 1 < rows) {
            d_->showRow(d_->shownRow + 1, false);
            event->accept();
            return;
        }
        // The mirror case opens the previous row at its bottom. A row that fits the viewport has
        // equal minimum and maximum, so each wheel event turns it.
        if (delta > 0 && v->value() <= v->minimum() && d_->shownRow > 0) {
            d_->showRow(d_->shownRow - 1, true);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PDFView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    const int count = static_cast<int>(d_->pages.size());
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool continuous = PDFPageLayout::isContinuous(d_->mode);
    const int step = PDFPageLayout::isTwoUp(d_->mode) ? 2 : 1;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const int rows = PDFPageLayout::rowCount(d_->mode, count);
    // In the one-at-a-time modes a key pressed at the bottom turns the row, and on the last row
    // does nothing. Otherwise the scroll bar moves, its own limits stopping it at the ends.
    auto forward = [&](QAbstractSlider::SliderAction action) {
        if (!continuous && v->value() >= v->maximum()) {
            if (d_->shownRow + 1 < rows) d_->showRow(d_->shownRow + 1, false);
        } else {
            v->triggerAction(action);
        }
    };
    // Turning back lands at the end of the previous row, so repeated presses read through the
    // document in reverse.
    auto backward = [&](QAbstractSlider::SliderAction action) {
        if (!continuous && v->value() <= v->minimum()) {
            if (d_->shownRow > 0) d_->showRow(d_->shownRow - 1, true);
        } else {
            v->triggerAction(action);
        }
    };
    switch (event->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        forward(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_PageUp:
        backward(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_Down:
        forward(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Up:
        backward(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Home:
        goToPage(0);
        break;
    case Qt::Key_End:
        // The continuous modes go to the very bottom; the others show the last row from its top.
        if (continuous) {
            v->setValue(v->maximum());
        } else {
            goToPage(count - 1);
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool right = event->key() == Qt::Key_Right;
        // The arrows scroll sideways while there is anything to scroll, and otherwise turn pages.
        if (h->maximum() > 0) {
            h->triggerAction(right ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        } else {
            const int page = std::max(0, d_->currentPage);
            // Two-up modes step by 2 to reach the next row. From page 4 of 6, the right arrow aims
            // at 6 and is clamped to 5.
            goToPage(std::clamp(right ? page + step : page - step, 0, count - 1));
        }
        break;
    }
    default:
        QAbstractScrollArea::keyPressEvent(event);
        // Returns without accepting, so the base class decides what becomes of keys not handled
        // here.
        return;
    }
    event->accept();
}

void PDFView::contextMenuEvent(QContextMenuEvent* event) {
    // A right press already showed its menu in rightMouseDown().
    if (event->reason() == QContextMenuEvent::Mouse) {
        event->accept();
        return;
    }
    // Reached by other means than the mouse, such as the keyboard's menu key.
    QMenu* menu = menuForEvent(event->pos());
    if (menu == nullptr) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

bool PDFView::viewportEvent(QEvent* event) {
    // The pointer leaving the pages drops the link cursor.
    if (event->type() == QEvent::Leave) viewport()->unsetCursor();
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace platform
