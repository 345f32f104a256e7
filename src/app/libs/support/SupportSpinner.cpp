/*
 * Draws a ring of fading spokes and moves the darkest one on by a spoke per timer tick, the timer
 * running from the show event to the hide event.
 */
#include "app/libs/support/SupportSpinner.h"

#include <QPainter>

namespace vellumo {
namespace {
constexpr int kSpokes = 12;
}

SupportSpinner::SupportSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(sizeHint());
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve ticks of 80 ms make one turn in about a second.
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void SupportSpinner::showEvent(QShowEvent*) { timer_.start(); }

void SupportSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void SupportSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    const double radius = std::min(width(), height()) / 2.0;
    for (int i = 0; i < kSpokes; ++i) {
        QColor color = base;
        // The spoke at the current step is darkest, the ones behind it fade.
        const int age = (step_ - i + kSpokes) % kSpokes;
        // Age 0 is opaque and age 11 gives about 0.27, so no spoke vanishes.
        color.setAlphaF(1.0 - 0.8 * age / kSpokes);
        painter.setPen(QPen(color, radius * 0.16, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
        // Each spoke is drawn pointing up; turning the painter places the next one.
        painter.rotate(360.0 / kSpokes);
    }
}

}  // namespace vellumo
