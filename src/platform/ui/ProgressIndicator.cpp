/*
 * Scales a fractional value and maximum to QProgressBar's integers; both setters keep the raw
 * double and recompute range and value together.
 */
#include "platform/ui/ProgressIndicator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {
namespace {

constexpr double kScale = 1000;

int scaled(double value) {
    if (!std::isfinite(value)) return 0;
    // Clamping before the multiplication keeps the product within int: 0.4 becomes 400, -2 becomes
    // 0.
    const double limit = std::numeric_limits<int>::max() / kScale;
    return static_cast<int>(std::lround(std::clamp(value, 0.0, limit) * kScale));
}

}  // namespace

ProgressIndicator::ProgressIndicator(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    apply();
}

void ProgressIndicator::setMaxValue(double value) {
    maxValue_ = value;
    apply();
}

void ProgressIndicator::setDoubleValue(double value) {
    doubleValue_ = value;
    apply();
}

void ProgressIndicator::apply() {
    setRange(0, scaled(maxValue_));
    // QProgressBar ignores a value outside its range, so the range is set first and the value
    // capped.
    setValue(std::min(scaled(doubleValue_), maximum()));
}

}  // namespace platform
