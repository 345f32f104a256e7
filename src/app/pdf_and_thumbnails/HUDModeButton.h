#pragma once

#include "app/pdf_and_thumbnails/HUDButton.h"

namespace vellumo {

// One display-mode button of the page-controls bar: like HUDButton, a little
// smaller, dimmer while not selected and filled while it is.
class HUDModeButton : public HUDButton {
    Q_OBJECT
public:
    HUDModeButton(QString icon, bool isSelected, QString help, std::function<void()> action, QWidget* parent = nullptr);
    ~HUDModeButton() override;

    bool isSelected() const { return isActive(); }
    void setSelected(bool selected) { setActive(selected); }

protected:
    Look look() const override;
};

}  // namespace vellumo
