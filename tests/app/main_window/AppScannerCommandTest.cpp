/*
 * Sends the scanner command twice through the action router and checks that the delegate has no
 * scanner controller before the first command, makes one then, and shows that same one again after
 * its window was hidden.
 */
#include <gtest/gtest.h>

#include "AppDelegateFixture.h"
#include "app/libs/scanner/zvScannerWindowController.h"
#include "platform/scan/SaneTestConfig.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/Window.h"

namespace {

using testsupport::AppDelegateTest;

TEST_F(AppDelegateTest, TheScannerCommandShowsOneScannerWindowForTheWholeRun) {
    testsupport::SaneTestConfig::shared();
    EXPECT_EQ(delegate->scannerWindowController(), nullptr);
    ASSERT_TRUE(platform::ActionRouter::sendAction("doOpenScanner:", nullptr));
    vellumo::zvScannerWindowController* first = delegate->scannerWindowController();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(vellumo::zvScannerWindowController::isTransformerRegistered());
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->window()->isVisible(); }));
    // Hidden here so that the last wait can succeed only if the second command shows the window
    // again.
    first->window()->hide();
    ASSERT_TRUE(platform::ActionRouter::sendAction("doOpenScanner:", nullptr));
    EXPECT_EQ(delegate->scannerWindowController(), first) << "one controller, set up once";
    EXPECT_TRUE(testsupport::spinUntil([&] { return first->window()->isVisible(); }));
    first->window()->hide();
}

}  // namespace
