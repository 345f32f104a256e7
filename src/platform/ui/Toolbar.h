#pragma once

#include <QToolBar>

namespace platform {

// A window's toolbar. Its items are actions that carry their selector
// (ActionRouter::setSelector); validation enables each visible one as the
// router's target for it answers.
class Toolbar : public QToolBar {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);

    // Validates every visible item against the window's responders now.
    void validateVisibleItems();
    // How many times validateVisibleItems() ran, for views that follow state.
    int validationCount() const { return validations_; }

private:
    int validations_ = 0;
};

}  // namespace platform
