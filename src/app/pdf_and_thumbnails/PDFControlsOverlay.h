#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace vellumo {

class PDFControlsState;

// The floating bar of page controls over the bottom of the PDF view, drawn
// from its state. Sized by its content; lets every event through while the
// state says it is not visible. Main thread only.
class PDFControlsOverlay : public QWidget {
    Q_OBJECT
public:
    PDFControlsOverlay(PDFControlsState* state, QWidget* parent = nullptr);
    ~PDFControlsOverlay() override;

    PDFControlsState* state() const { return state_; }

private:
    void updateVisibility();

    QPointer<PDFControlsState> state_;
    QGraphicsOpacityEffect* opacity_ = nullptr;
};

}  // namespace vellumo
