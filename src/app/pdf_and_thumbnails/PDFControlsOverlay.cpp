/*
 * Lays out the row of page-control buttons and paints the dark bar, its shadow and the hover glow
 * behind them. Clicks go to PDFControlsState, whose change signals come back to updateFromState
 * and updateVisibility, so the buttons mirror the state and do not switch themselves. One opacity
 * effect covers the whole widget, and one reusable animation drives it. The constructor has to
 * call build() before the first update, because that update writes to the buttons.
 */
#include "app/pdf_and_thumbnails/PDFControlsOverlay.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "app/pdf_and_thumbnails/HUDButton.h"
#include "app/pdf_and_thumbnails/HUDDivider.h"
#include "app/pdf_and_thumbnails/HUDModeButton.h"
#include "app/pdf_and_thumbnails/PDFControlsState.h"
#include "platform/core/LocalizedString.h"

namespace vellumo {
namespace {

constexpr const char* kFitOn = "arrow.up.left.and.arrow.down.right.circle.fill";
constexpr const char* kFitOff = "arrow.up.left.and.arrow.down.right.circle";
constexpr qreal kCornerRadius = 10;

struct ModeEntry {
    const char* symbol;
    const char* help;
};
// The position in this table is the display-mode number: the button made from entry 2 calls
// selectDisplayMode(2) and is lit while displayMode() is 2. Reordering the entries would tie the
// symbols to the wrong modes, and the loop bound in build() has to match the table's length.
constexpr ModeEntry kModes[] = {
    {"rectangle", "pdfcontrols.singlePage"},
    {"rectangle.grid.1x2", "pdfcontrols.singlePageContinuous"},
    {"rectangle.split.2x1", "pdfcontrols.twoPages"},
    {"rectangle.grid.2x2", "pdfcontrols.twoPagesContinuous"},
};

}  // namespace

PDFControlsOverlay::PDFControlsOverlay(PDFControlsState* state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("pdfControlsOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0.0);
    setGraphicsEffect(opacity_);
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(kFadeMilliseconds);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    build();
    // A null state still gives a complete bar: updateFromState falls back to fit on and mode 1,
    // and updateVisibility keeps the bar hidden.
    if (state_) {
        connect(state_, &PDFControlsState::displayModeChanged, this, [this] { updateFromState(); });
        connect(state_, &PDFControlsState::autoScalesChanged, this, [this] { updateFromState(); });
        connect(state_, &PDFControlsState::isVisibleChanged, this, [this] { updateVisibility(true); });
    }
    updateFromState();
    updateVisibility(false);
    resize(sizeHint());
}

PDFControlsOverlay::~PDFControlsOverlay() = default;

void PDFControlsOverlay::build() {
    auto* row = new QHBoxLayout(this);
    const QMargins shadow = shadowMargins();
    // The shadow's room is added to the bar's own padding of 14 and 10. Left and right come to 10
    // + 14 = 24, the top to 6 + 10 = 16 and the bottom to 14 + 10 = 24.
    row->setContentsMargins(shadow.left() + 14, shadow.top() + 10, shadow.right() + 14, shadow.bottom() + 10);
    row->setSpacing(6);
    row->setSizeConstraint(QLayout::SetFixedSize);

    // The actions reach the state while it lives; the bar may outlive it.
    auto onState = [this](void (PDFControlsState::*member)()) {
        // The member pointer is captured by value, because the returned function runs at a later
        // click, when onState and its argument are gone.
        return [this, member] {
            if (state_) (state_.data()->*member)();
        };
    };
    auto addButton = [&](HUDButton* button, const char* key) {
        // The text key doubles as the object name, so a button can be found by the same name in
        // whatever language its tool tip is shown.
        button->setObjectName(QString::fromLatin1(key));
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_ << button;
        items_ << button;
    };
    auto addDivider = [&] {
        auto* divider = new HUDDivider(this);
        row->addWidget(divider, 0, Qt::AlignVCenter);
        items_ << divider;
    };
    auto help = [](const char* key) { return platform::lc(QString::fromLatin1(key)); };

    addButton(new HUDButton(QStringLiteral("minus.magnifyingglass"), help("pdfcontrols.zoomOut"), false,
                            onState(&PDFControlsState::zoomOut), this),
              "pdfcontrols.zoomOut");
    addButton(new HUDButton(QStringLiteral("1.magnifyingglass"), help("pdfcontrols.actualSize"), false,
                            onState(&PDFControlsState::actualSize), this),
              "pdfcontrols.actualSize");
    addButton(new HUDButton(QStringLiteral("plus.magnifyingglass"), help("pdfcontrols.zoomIn"), false,
                            onState(&PDFControlsState::zoomIn), this),
              "pdfcontrols.zoomIn");
    addDivider();
    fitButton_ = new HUDButton(QString::fromLatin1(kFitOn), help("pdfcontrols.zoomToFit"), true,
                               onState(&PDFControlsState::toggleFit), this);
    addButton(fitButton_, "pdfcontrols.zoomToFit");
    addDivider();
    for (int mode = 0; mode < 4; ++mode) {
        auto* button = new HUDModeButton(QString::fromLatin1(kModes[mode].symbol), false, help(kModes[mode].help),
                                         [this, mode] {
                                             if (state_) state_->selectDisplayMode(mode);
                                         },
                                         this);
        addButton(button, kModes[mode].help);
        modeButtons_ << button;
    }
    addDivider();
    addButton(new HUDButton(QStringLiteral("rotate.left"), help("pdfcontrols.rotateLeft"), false,
                            onState(&PDFControlsState::rotateLeft), this),
              "pdfcontrols.rotateLeft");
    addButton(new HUDButton(QStringLiteral("rotate.right"), help("pdfcontrols.rotateRight"), false,
                            onState(&PDFControlsState::rotateRight), this),
              "pdfcontrols.rotateRight");
}

QSize PDFControlsOverlay::sizeHint() const { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }

qreal PDFControlsOverlay::opacity() const { return opacity_->opacity(); }

bool PDFControlsOverlay::isFading() const { return fade_->state() == QAbstractAnimation::Running; }

void PDFControlsOverlay::updateFromState() {
    const bool fit = state_ ? state_->autoScales() : true;
    fitButton_->setSymbol(QString::fromLatin1(fit ? kFitOn : kFitOff));
    fitButton_->setActive(fit);
    const int mode = state_ ? state_->displayMode() : 1;
    // A mode outside 0 to 3 matches no index and leaves the mode buttons all unselected.
    for (int index = 0; index < modeButtons_.size(); ++index) modeButtons_[index]->setSelected(index == mode);
}

void PDFControlsOverlay::updateVisibility(bool animated) {
    const bool shown = state_ && state_->isVisible();
    // During and after a fade-out every event goes through to the PDF view
    // below; the bar takes clicks again as soon as it starts to fade in.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (!shown) {
        for (HUDButton* button : buttons_) {
            // A hidden bar shows no hover light when it comes back.
            QEvent leave(QEvent::Leave);
            // Sent and not posted, so the event can live on the stack. The button's leaveEvent
            // clears its hover flag and repaints both the button and this bar.
            if (button->isHovered()) QCoreApplication::sendEvent(button, &leave);
        }
    }
    const qreal target = shown ? 1.0 : 0.0;
    // Ends a running fade first; otherwise its next tick would overwrite an opacity set directly
    // below.
    fade_->stop();
    if (!animated) {
        opacity_->setOpacity(target);
        return;
    }
    // Starting from the present opacity avoids a jump when a fade is reversed: a bar shown again
    // at 0.4 runs from 0.4 to 1.0, still over the full duration.
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(target);
    fade_->start();
}

void PDFControlsOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(barRect());
    QPainterPath shape;
    shape.addRoundedRect(bar, kCornerRadius, kCornerRadius);

    // The shadow: black at 0.25 in all, 4 down, softened over 10 points by
    // rings of falling opacity.
    // Drawn outside the bar only, so the bar's own fill stays black at 0.6.
    const QRectF shadow = bar.translated(0, 4);
    const int steps = 8;
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    painter.save();
    painter.setClipPath(outside.subtracted(shape));
    painter.setPen(Qt::NoPen);
    // Goes from the widest rectangle to the narrowest, and as they overlap the shadow darkens
    // towards the bar. Step 8 grows it by 10 in all, 5 on each side; step 1 by 1.25, or 0.625 on
    // each side.
    for (int step = steps; step >= 1; --step) {
        const qreal grow = 10.0 * step / steps;
        QColor color(0, 0, 0);
        // The factor in front is 0.25 / 8 * 1.6 = 0.05. Step 8 takes an eighth of it, 0.00625, and
        // step 1 all of it; the eight alphas add up to 0.225 before blending.
        color.setAlphaF(0.25 / steps * 1.6 * (1.0 - qreal(step - 1) / steps));
        painter.setBrush(color);
        painter.drawRoundedRect(shadow.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), kCornerRadius + grow / 2,
                                kCornerRadius + grow / 2);
    }
    // The clip has to go before the bar is filled, since the fill lies wholly in the area that was
    // cut out.
    painter.restore();
    painter.fillPath(shape, QColor(0, 0, 0, 153));

    // The hovered button's glow: white, fading out over its radius.
    for (HUDButton* button : buttons_) {
        const HUDButton::Glow glow = button->glow();
        if (glow.opacity <= 0 || glow.radius <= 0) continue;
        // The buttons are direct children, so their geometry is already in this widget's
        // coordinates. Children paint after their parent, which puts the glow behind the button.
        const QRectF square = QRectF(button->geometry());
        const int rings = 6;
        painter.setPen(Qt::NoPen);
        for (int ring = rings; ring >= 1; --ring) {
            const qreal grow = glow.radius * ring / rings;
            QColor color(255, 255, 255);
            // Each ring gets an equal share, and the overlap makes the fade. With opacity 0.35 and
            // radius 6 a ring has about 0.058; the first pixel outside the square lies under all
            // six rings, the sixth under one.
            color.setAlphaF(glow.opacity / rings);
            painter.setBrush(color);
            painter.drawRoundedRect(square.adjusted(-grow, -grow, grow, grow), glow.cornerRadius + grow,
                                    glow.cornerRadius + grow);
        }
    }
}

}  // namespace vellumo
