#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/main_controller/ExtensionView.h"
#include "app/main_controller/QueueViewController.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "platform/pdf/PDFView.h"

namespace vellumo {

class PDFControlsOverlay;
class PDFControlsState;
class SmartThumbnailList;
class Welcome;

// The layer of the document's controller that shows the document: the PDF
// view, the thumbnail sidebar beside it, the welcome view in place of both
// while the document has no pages, and the page-controls bar over the bottom
// of the PDF view, shown while the pointer moves. It answers the document
// manager as its delegate, opens the links users click (web and mail
// addresses only), and keeps whether the sidebar and the bar are shown in
// the shared settings. Main thread only.
class PDFViewController : public QueueViewController, public platform::PDFViewDelegate {
    Q_OBJECT
public:
    // The width of the sidebar; the PDF container starts that far right.
    static constexpr int kSidebarWidth = 180;

    explicit PDFViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                               QObject* parent = nullptr);
    ~PDFViewController() override;

    // Outlets, connected once the view is loaded.
    ExtensionView* welcomeView() const { return welcomeView_; }
    SmartThumbnailList* pdfTumbnailController() const { return pdfTumbnailController_.get(); }
    ZedodAZAView* pdfView() const { return pdfView_; }
    ExtensionView* pdfThumbnailView() const { return pdfThumbnailView_; }
    QWidget* pdfViewContainerView() const { return pdfViewContainerView_; }
    QWidget* pdfMainContainer() const { return pdfMainContainer_; }
    PDFControlsState* pdfControlsState() const;
    QWidget* pdfControlsHostingView() const { return pdfControlsHostingView_; }
    double lastMouseMovedTime() const { return lastMouseMovedTime_; }

    virtual void updateContentVisibility();
    virtual void setSidebarVisible(bool visible);
    virtual void doToggleSidebar(QObject* sender);
    virtual void installPDFControlsHUD();
    virtual void updatePDFControlsHUD();
    virtual void applyPDFControlsHUDSetting();
    virtual bool isPDFControlsHUDEnabled() const;
    virtual void togglePDFControlsHUD(QObject* sender);
    bool validateMenuItem(const platform::UserInterfaceItem& item) override;

    // The pointer moved over, or left, the controller's view (while its
    // window is active).
    void mouseMoved();
    void mouseExited();

    // PDF view delegate.
    void pdfViewWillClickOnLink(platform::PDFView* view, const QUrl& url) override;
    QString pdfViewPrintJobTitle(platform::PDFView* view) override;

    // The manager's change callback: the view shows the manager's new
    // snapshot (same page, same scale), then the right content.
    void managerDidChangeDocument();

    // The steady clock of the pointer updates, seconds (tests inject one).
    void setMediaClock(std::function<double()> clock) { mediaClock_ = std::move(clock); }

protected:
    QWidget* loadView() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidLayout();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ManagerDelegate;
    void layoutContainers();
    void replaceTrackingArea();
    void positionControls();

    QPointer<ExtensionView> welcomeView_;
    std::shared_ptr<SmartThumbnailList> pdfTumbnailController_;
    QPointer<ZedodAZAView> pdfView_;
    QPointer<ExtensionView> pdfThumbnailView_;
    QPointer<QWidget> pdfViewContainerView_;
    QPointer<QWidget> pdfMainContainer_;
    std::unique_ptr<QObject> pdfControlsState_;
    QPointer<QWidget> pdfControlsHostingView_;
    bool pdfControlsTrackingArea_ = false;
    double lastMouseMovedTime_ = 0;

    std::shared_ptr<ManagerDelegate> managerDelegate_;
    std::function<double()> mediaClock_;
    bool sidebarVisible_ = true;
};

}  // namespace vellumo
