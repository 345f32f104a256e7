#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace vellumo {

class HUDButton;
class HUDModeButton;
class PDFControlsState;

// The floating bar of page controls over the bottom of the PDF view, drawn
// from its state: zoom out, actual size, zoom in, fit, the four display modes
// and the two rotations. Sized by its content (the bar and the room its
// shadow takes around it). It fades in and out with the state's isVisible
// and lets every event through while that is false. Main thread only.
class PDFControlsOverlay : public QWidget {
    Q_OBJECT
public:
    // The fade's length.
    static constexpr int kFadeMilliseconds = 250;

    PDFControlsOverlay(PDFControlsState* state, QWidget* parent = nullptr);
    ~PDFControlsOverlay() override;

    PDFControlsState* state() const { return state_; }

    // The ten buttons from left to right.
    const QList<HUDButton*>& buttons() const { return buttons_; }
    // The buttons and the three dividers from left to right.
    const QList<QWidget*>& items() const { return items_; }
    HUDButton* fitButton() const { return fitButton_; }
    const QList<HUDModeButton*>& modeButtons() const { return modeButtons_; }

    // The room around the bar that its shadow draws into; the bar itself is
    // the widget's rectangle less these.
    static QMargins shadowMargins() { return {10, 6, 10, 14}; }
    QRect barRect() const { return rect().marginsRemoved(shadowMargins()); }
    // The present opacity, 0 to 1, and whether a fade is under way.
    qreal opacity() const;
    bool isFading() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void updateFromState();
    void updateVisibility(bool animated);

    QPointer<PDFControlsState> state_;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    QList<HUDButton*> buttons_;
    QList<QWidget*> items_;
    HUDButton* fitButton_ = nullptr;
    QList<HUDModeButton*> modeButtons_;
};

}  // namespace vellumo
