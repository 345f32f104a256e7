/*
 * Draws an icon button by hand and runs a stored callback when it is clicked. The setters and
 * hover events change fields and ask for a repaint; look() turns those fields into sizes and
 * opacities, which paintEvent, sizeHint and glow() read. Since look() is virtual, a subclass can
 * restyle the button by overriding it alone.
 */
#include "app/pdf_and_thumbnails/HUDButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace vellumo {
namespace {

// The symbols stand in for a 15-point symbol font: about 18 pixels across.
constexpr int kSymbolSide = 18;

}  // namespace

HUDButton::HUDButton(QString icon, QString help, bool isActive, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), help_(std::move(help)), isActive_(isActive),
      action_(std::move(action)) {
    setToolTip(help_);
    setAccessibleName(help_);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty function is skipped, so a button may be built without an action.
        if (action_) action_();
    });
}

HUDButton::~HUDButton() = default;

void HUDButton::setSymbol(const QString& icon) {
    if (icon == icon_) return;
    icon_ = icon;
    update();
}

void HUDButton::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    update();
}

QSize HUDButton::sizeHint() const {
    const int side = look().side;
    return {side, side};
}

HUDButton::Look HUDButton::look() const {
    Look look;
    look.foregroundOpacity = isActive_ ? 1.0 : 0.85;
    if (isHovered_) {
        look.fillOpacity = 0.18;
        look.glowOpacity = 0.35;
        look.glowRadius = 6;
    }
    return look;
}

HUDButton::Glow HUDButton::glow() const {
    const Look style = look();
    return {style.glowOpacity, style.glowRadius, style.cornerRadius};
}

void HUDButton::enterEvent(QEnterEvent* event) {
    isHovered_ = true;
    update();
    // The parent paints the glow outside this button's rectangle, so it has to repaint as well;
    // updating the button alone would not bring the light up, nor take it away in leaveEvent.
    if (parentWidget() != nullptr) parentWidget()->update();
    QAbstractButton::enterEvent(event);
}

void HUDButton::leaveEvent(QEvent* event) {
    isHovered_ = false;
    update();
    if (parentWidget() != nullptr) parentWidget()->update();
    QAbstractButton::leaveEvent(event);
}

void HUDButton::paintEvent(QPaintEvent*) {
    const Look style = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so a 32-pixel button fills from 0.5 to 31.5 and its smoothed
    // edge stays inside the widget.
    const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (style.fillOpacity > 0) {
        QColor fill(255, 255, 255);
        fill.setAlphaF(style.fillOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(square, style.cornerRadius, style.cornerRadius);
    }
    // The file is loaded at each paint, which is why setSymbol needs no more than a repaint. A
    // name without a valid image draws no symbol, and the button still takes clicks.
    QSvgRenderer renderer(QStringLiteral(":/icons/") + icon_ + QStringLiteral(".svg"));
    if (renderer.isValid()) {
        // Centres the symbol: a 32-pixel button leaves (32 - 18) / 2 = 7 pixels on each side.
        const QRectF target((width() - kSymbolSide) / 2.0, (height() - kSymbolSide) / 2.0, kSymbolSide, kSymbolSide);
        painter.setOpacity(style.foregroundOpacity);
        renderer.render(&painter, target);
    }
}

}  // namespace vellumo
