#include "app/pdf_and_thumbnails/PDFControlsOverlay.h"

#include <QGraphicsOpacityEffect>

#include "app/pdf_and_thumbnails/PDFControlsState.h"

namespace vellumo {

PDFControlsOverlay::PDFControlsOverlay(PDFControlsState* state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("pdfControlsOverlay"));
    setFixedSize(420, 52);
    opacity_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity_);
    if (state_) connect(state_, &PDFControlsState::isVisibleChanged, this, [this] { updateVisibility(); });
    updateVisibility();
}

PDFControlsOverlay::~PDFControlsOverlay() = default;

void PDFControlsOverlay::updateVisibility() {
    // Faded out, the bar lets every event through to the PDF view.
    const bool shown = state_ && state_->isVisible();
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    opacity_->setOpacity(shown ? 1.0 : 0.0);
}

}  // namespace vellumo
