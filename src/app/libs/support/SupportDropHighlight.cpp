/*
 * Draws a faint fill and a dashed rounded frame in the palette's highlight colour, and leaves the
 * rest unpainted so that the form shows through.
 */
#include "app/libs/support/SupportDropHighlight.h"

#include <QPainter>
#include <QPainterPath>

namespace vellumo {

SupportDropHighlight::SupportDropHighlight(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("dropHighlight"));
}

void SupportDropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    QColor fill = accent;
    fill.setAlphaF(0.05);
    painter.fillRect(area, fill);
    // The border lies inside the outline: inset by half its width.
    QPen pen(accent, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({4, 4});  // in pen widths: 8 on, 8 off
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // In a widget 100 wide the fill spans 4 to 96 and this path 5 to 95; the pen of 2 then covers
    // 4 to 6 on the left.
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 8, 8);
}

}  // namespace vellumo
