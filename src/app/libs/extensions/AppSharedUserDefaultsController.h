#pragma once

// Header only, so that the extensions library itself stays free of Qt
// Widgets: the preference views that include it link vellumo_platform_ui.
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "platform/ui/UserDefaultsController.h"

namespace vellumo {

// The controller through which preference controls bind to the shared suite,
// never to another store.
class AppSharedUserDefaultsController : public platform::UserDefaultsController {
public:
    explicit AppSharedUserDefaultsController(QObject* parent = nullptr)
        : platform::UserDefaultsController(UserDefaultsVellumo::shared(), parent) {}
};

}  // namespace vellumo
