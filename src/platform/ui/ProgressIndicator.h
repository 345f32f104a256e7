#pragma once

#include <QProgressBar>

namespace platform {

// A determinate bar with fractional values (a bar of 3 tasks at 0.4 of the
// way); Qt's bar counts in integers, so it is kept in thousandths.
class ProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value);

private:
    void apply();

    double maxValue_ = 100;
    double doubleValue_ = 0;
};

}  // namespace platform
