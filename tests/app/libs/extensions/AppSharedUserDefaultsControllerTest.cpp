/*
 * Checks that a check box bound through the controller writes to the suite shared with the
 * extensions and leaves the standard defaults without that key.
 */
#include <gtest/gtest.h>

#include <QCheckBox>

#include "app/libs/extensions/AppSharedUserDefaultsController.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/vellumokit/SettingsKeys.h"

TEST(AppSharedUserDefaultsController, BindsToTheSharedSuiteNotTheStandardDefaults) {
    vellumo::AppSharedUserDefaultsController controller;
    EXPECT_EQ(&controller.defaults(), &vellumo::UserDefaultsVellumo::shared());
    QCheckBox box;
    controller.bind(&box, vellumokit::InsertNewPagesOnTop);
    // The click toggles the fresh, unbound-by-default box through its signals, as a user would,
    // instead of setting the key directly.
    box.click();
    EXPECT_TRUE(vellumo::UserDefaultsVellumo::shared().boolForKey(vellumokit::InsertNewPagesOnTop));
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().objectForKey(vellumokit::InsertNewPagesOnTop).isValid());
}
