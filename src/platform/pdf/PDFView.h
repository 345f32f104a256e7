#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/pdf/PDFDocument.h"

class QMenu;

namespace platform {

class PDFView;

// Answers of the view's owner; main thread.
class PDFViewDelegate {
public:
    virtual ~PDFViewDelegate() = default;
    // The user clicked a link to an address; the view does not open it itself.
    virtual void pdfViewWillClickOnLink(PDFView* view, const QUrl& url) = 0;
    // The title of a print job the view starts by itself.
    virtual QString pdfViewPrintJobTitle(PDFView* view) = 0;
};

// Shows the pages of a PDFDocument: one page or a pair of pages at a time
// (modes 0 and 2, scrolling past the end turns to the next) or all of them in
// a column (1, 3). Rendering happens on a thread of the view's own, never on
// the main thread; a page not yet drawn shows its nearest cached render
// scaled, else a framed white page. Users select text with the pointer and
// copy it with Ctrl+C or the context menu. Main thread only.
class PDFView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum DisplayMode { singlePage = 0, singlePageContinuous = 1, twoUp = 2, twoUpContinuous = 3 };
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 10.0;
    static constexpr std::int64_t kDefaultCacheBudget = 128LL * 1024 * 1024;

    explicit PDFView(QWidget* parent = nullptr);
    ~PDFView() override;

    // The pages shown; null for none. A new document keeps nothing of the old
    // one's renders but those of pages with the same identity.
    void setDocument(std::shared_ptr<const PDFDocument> document);
    const std::shared_ptr<const PDFDocument>& document() const { return document_; }

    virtual int displayMode() const;
    virtual void setDisplayMode(int mode);
    // Fits the width in the continuous modes, the whole page or pair otherwise,
    // again at every resize.
    virtual bool autoScales() const;
    virtual void setAutoScales(bool autoScales);
    // 1.0 shows a page at its printed size at the screen's logical dpi.
    double scaleFactor() const;
    // Clamped to kMinScale ..< kMaxScale.
    void setScaleFactor(double scale);
    bool canZoomIn() const;
    bool canZoomOut() const;
    // By a factor of √2; ends auto-scaling.
    void zoomIn(QObject* sender = nullptr);
    void zoomOut(QObject* sender = nullptr);

    // The page under the viewport's centre, else the nearest; -1 without pages.
    int currentPage() const;
    void goToPage(int index);
    // The page at a point of the viewport; with `nearest`, the closest page
    // when the point lies between pages. -1 for none.
    int pageAtPoint(QPoint viewportPoint, bool nearest) const;
    // Where a page is drawn, in viewport coordinates (empty when not laid out).
    QRectF pageRect(int index) const;
    // The widget the pages are drawn on (the viewport).
    QWidget* documentView() const { return viewport(); }

    void setDelegate(PDFViewDelegate* delegate) { delegate_ = delegate; }
    PDFViewDelegate* delegate() const { return delegate_; }

    // Text selection.
    QString selectedText() const;
    bool hasSelection() const;
    void clearSelection();
    // Copies the selected text to the clipboard.
    void copy(QObject* sender = nullptr);

    // The base context menu: Copy, the four display modes, automatic
    // resizing, actual size, zoom in and out. The caller owns the menu.
    virtual QMenu* menuForEvent(QPoint viewportPoint);

    // Memory for rendered pages (default kDefaultCacheBudget).
    void setCacheBudget(std::int64_t bytes);
    std::int64_t cacheBudget() const;
    std::int64_t cacheBytes() const;
    std::int64_t cacheHighWater() const;
    // Pages in the render queue, in the order they will be drawn (tests).
    std::vector<int> wantedPages() const;
    // Called on the render thread before each render (tests, benchmarks).
    using RenderHook = std::function<void(int pageIndex, std::uint64_t identity, double scale)>;
    void setRenderHook(RenderHook hook);

signals:
    void currentPageChanged(int index);
    void scaleChanged(double scale);
    void displayModeChanged(int mode);
    void autoScalesChanged(bool autoScales);
    void documentChanged();
    // A page's render arrived and was drawn (tests, benchmarks).
    void pageRendered(int index);

protected:
    // A right-button press (or one handed over by the window): shows
    // menuForEvent() as a context menu. The base view's handling of the
    // other buttons is mouseDown().
    virtual void rightMouseDown(QMouseEvent* event);
    virtual void mouseDown(QMouseEvent* event);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
    std::shared_ptr<const PDFDocument> document_;
    PDFViewDelegate* delegate_ = nullptr;
};

}  // namespace platform
