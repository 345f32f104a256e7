/*
 * Paints a fixed line, 1 by 24 pixels, in white at about 0.3 opacity (77 of 255), which ignores
 * the mouse.
 */
#include "app/pdf_and_thumbnails/HUDDivider.h"

#include <QPainter>

namespace vellumo {

HUDDivider::HUDDivider(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

HUDDivider::~HUDDivider() = default;

void HUDDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 77));
}

}  // namespace vellumo
