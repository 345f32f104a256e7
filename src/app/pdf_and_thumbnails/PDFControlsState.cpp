/*
 * Keeps the bar's display mode, fit and visibility, and turns button presses into calls on the PDF
 * view or into queued page tasks. The setters signal only on a real change, so taking values from
 * the view and pushing them back does not set off repeated updates. One single-shot timer does the
 * delayed hiding, and button actions push it back.
 */
#include "app/pdf_and_thumbnails/PDFControlsState.h"

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"

namespace vellumo {
namespace {

// Shared by all instances and read at each restart, so a new value does not affect a timer that is
// already running.
int hideIntervalMilliseconds = 2000;

}  // namespace

PDFControlsState::PDFControlsState(QObject* parent) : QObject(parent) {
    hideTimer_.setSingleShot(true);
    // The timer belongs to the state and ends with it.
    connect(&hideTimer_, &QTimer::timeout, this, [this] { setIsVisible(false); });
}

PDFControlsState::~PDFControlsState() = default;

void PDFControlsState::setHideIntervalMilliseconds(int milliseconds) { hideIntervalMilliseconds = milliseconds; }

void PDFControlsState::setDisplayMode(int mode) {
    if (mode == displayMode_) return;
    displayMode_ = mode;
    emit displayModeChanged(mode);
}

void PDFControlsState::setAutoScales(bool autoScales) {
    if (autoScales == autoScales_) return;
    autoScales_ = autoScales;
    emit autoScalesChanged(autoScales);
}

void PDFControlsState::setIsVisible(bool visible) {
    if (visible == isVisible_) return;
    isVisible_ = visible;
    emit isVisibleChanged(visible);
}

void PDFControlsState::setPdfView(ZedodAZAView* view) {
    pdfView_ = view;
    // Null detaches the view but keeps the last mode and fit, which the bar goes on showing.
    if (view == nullptr) return;
    setDisplayMode(view->displayMode());
    setAutoScales(view->autoScales());
}

void PDFControlsState::applyToPDFView() {
    ZedodAZAView* view = pdfView_;
    if (view == nullptr) return;
    // Only values that differ are written, so choosing the current mode again just restarts the
    // timer.
    if (view->displayMode() != displayMode_) view->setDisplayMode(displayMode_);
    if (view->autoScales() != autoScales_) view->setAutoScales(autoScales_);
    restartHideTimer();
}

void PDFControlsState::rotateLeft() { rotate(true); }
void PDFControlsState::rotateRight() { rotate(false); }

void PDFControlsState::rotate(bool left) {
    ZedodAZAView* view = pdfView_;
    if (view == nullptr || !view->document()) return;
    const int current = view->currentPage();
    if (current < 0) return;
    MainViewController* controller = view->documentController();
    if (controller == nullptr) {
        log().warning(left ? "Missing MainViewController for queued rotate-left HUD action"
                           : "Missing MainViewController for queued rotate-right HUD action");
        return;
    }
    // The page current at the click, by its id: the task acts on that page.
    const std::string id = view->managerPageId(current);
    // A page without an id queues nothing, but the press still counts as use of the bar and
    // restarts the timer.
    if (!id.empty()) {
        controller->addPageTask(id, left ? QueueViewController::PDFPageAction::rotateLeft
                                         : QueueViewController::PDFPageAction::rotateRight);
    }
    restartHideTimer();
}

void PDFControlsState::restartHideTimer() {
    hideTimer_.stop();
    hideTimer_.start(hideIntervalMilliseconds);
}

void PDFControlsState::hideNow() {
    hideTimer_.stop();
    setIsVisible(false);
}

void PDFControlsState::zoomOut() {
    if (pdfView_) pdfView_->zoomOut();
    restartHideTimer();
}

void PDFControlsState::zoomIn() {
    if (pdfView_) pdfView_->zoomIn();
    restartHideTimer();
}

void PDFControlsState::actualSize() {
    if (pdfView_) {
        pdfView_->setAutoScales(false);
        pdfView_->setScaleFactor(1.0);
    }
    // The view was set directly above, as applyToPDFView carries no scale factor. This brings the
    // bar's own flag into line, even when there is no view.
    setAutoScales(false);
    restartHideTimer();
}

void PDFControlsState::toggleFit() {
    // Flipped first, because applyToPDFView pushes the stored value.
    setAutoScales(!autoScales_);
    applyToPDFView();
}

void PDFControlsState::selectDisplayMode(int mode) {
    setDisplayMode(mode);
    applyToPDFView();
}

}  // namespace vellumo
