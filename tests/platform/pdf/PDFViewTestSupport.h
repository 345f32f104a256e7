#pragma once

// Shared pieces of the PDF view's tests: a shown view over a test document,
// grabs of its viewport and waits on its signals.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

#include "platform/pdf/PDFView.h"
#include "platform/pdf/QtPdfTestDocument.h"
#include "platform/pdf/ViewTestPdf.h"
#include "support/EventLoop.h"

namespace pdfviewtest {

inline std::vector<TestPage> plainPages(int count) { return std::vector<TestPage>(count); }

// Records the pages whose renders were drawn.
struct RenderedPages {
    explicit RenderedPages(platform::PDFView* view) {
        QObject::connect(view, &platform::PDFView::pageRendered, view, [this](int index) { pages.insert(index); });
    }
    bool waitFor(int index) {
        return testsupport::spinUntil([&] { return pages.contains(index); });
    }
    QSet<int> pages;
};

inline std::unique_ptr<platform::PDFView> makeView(QSize size = QSize(640, 800)) {
    auto view = std::make_unique<platform::PDFView>();
    view->resize(size);
    view->show();
    return view;
}

inline double pixelsPerPoint(const platform::PDFView& view) {
    return view.scaleFactor() * view.viewport()->logicalDpiX() / 72.0;
}

inline QImage grab(platform::PDFView& view) { return view.viewport()->grab().toImage(); }

// Where a point of a page (displayed points) lies in the viewport.
inline QPointF toViewport(const platform::PDFView& view, int page, QPointF pagePoint) {
    return view.pageRect(page).topLeft() + pagePoint * pixelsPerPoint(view);
}

inline bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QColor pixel(const QImage& image, QPointF point) { return image.pixelColor(point.toPoint()); }

// Waits until the render thread has nothing left to do for the view.
inline bool waitUntilIdle(platform::PDFView& view, const QSet<int>& visible, RenderedPages& rendered) {
    return testsupport::spinUntil([&] {
        for (int page : visible) {
            if (!rendered.pages.contains(page)) return false;
        }
        return view.wantedPages().empty();
    });
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF point, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent event(type, point, widget->mapToGlobal(point), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

}  // namespace pdfviewtest
