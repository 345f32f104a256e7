#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "app/pdf_and_thumbnails/ZedodAZAView.h"

namespace vellumo {

// What the page-controls bar shows and does: the PDF view's display mode and
// fit as the bar last took them, whether the bar is shown, and the fade-out
// 2.0 s after the last restart. Made and driven by the PDF view controller;
// zoom and display changes go straight to the PDF view, rotations are queued
// as page tasks. Main thread only.
class PDFControlsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int displayMode READ displayMode WRITE setDisplayMode NOTIFY displayModeChanged)
    Q_PROPERTY(bool autoScales READ autoScales WRITE setAutoScales NOTIFY autoScalesChanged)
    Q_PROPERTY(bool isVisible READ isVisible WRITE setIsVisible NOTIFY isVisibleChanged)
public:
    explicit PDFControlsState(QObject* parent = nullptr);
    ~PDFControlsState() override;

    int displayMode() const { return displayMode_; }
    void setDisplayMode(int mode);
    bool autoScales() const { return autoScales_; }
    void setAutoScales(bool autoScales);
    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool visible);

    // Held weakly. Setting it takes the view's display mode and fit.
    ZedodAZAView* pdfView() const { return pdfView_; }
    void setPdfView(ZedodAZAView* view);

    // Whether a fade-out is pending.
    bool hasHideTimer() const { return hideTimer_.isActive(); }
    int hideTimerInterval() const { return hideTimer_.interval(); }

    // Pushes displayMode and autoScales to the PDF view.
    void applyToPDFView();
    // Queue a rotation of the PDF view's current page.
    void rotateLeft();
    void rotateRight();
    void restartHideTimer();
    void hideNow();

    // The bar's buttons.
    void zoomOut();
    void actualSize();
    void zoomIn();
    void toggleFit();
    void selectDisplayMode(int mode);

    // The fade-out delay, 2.0 s (tests shorten it).
    static void setHideIntervalMilliseconds(int milliseconds);

signals:
    void displayModeChanged(int mode);
    void autoScalesChanged(bool autoScales);
    void isVisibleChanged(bool visible);

private:
    void rotate(bool left);

    int displayMode_ = 1;
    bool autoScales_ = true;
    bool isVisible_ = false;
    QTimer hideTimer_;
    QPointer<ZedodAZAView> pdfView_;
};

}  // namespace vellumo
