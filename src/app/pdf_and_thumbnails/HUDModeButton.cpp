/*
 * Overrides look() to give mode buttons their own size and opacities, while painting, clicks and
 * hover tracking stay with HUDButton.
 */
#include "app/pdf_and_thumbnails/HUDModeButton.h"

namespace vellumo {

HUDModeButton::HUDModeButton(QString icon, bool isSelected, QString help, std::function<void()> action, QWidget* parent)
    : HUDButton(std::move(icon), std::move(help), isSelected, std::move(action), parent) {}

HUDModeButton::~HUDModeButton() = default;

HUDButton::Look HUDModeButton::look() const {
    Look look;
    look.side = 30;
    look.cornerRadius = 6;
    look.foregroundOpacity = isSelected() ? 1.0 : 0.5;
    // Selection wins over hover for the fill: a selected button stays at 0.2 under the pointer and
    // gains only the glow.
    if (isSelected()) {
        look.fillOpacity = 0.2;
    } else if (isHovered()) {
        look.fillOpacity = 0.14;
    }
    if (isHovered()) {
        look.glowOpacity = 0.3;
        look.glowRadius = 5;
    }
    return look;
}

}  // namespace vellumo
