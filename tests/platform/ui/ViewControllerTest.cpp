/*
 * Checks when a view controller builds its view and in which order it hears of appearing and
 * disappearing. A recording controller notes each callback, while the tests show, hide, replace
 * and delete the window around it. Controllers are declared before their window, so the window is
 * destroyed first and can still report to them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

class Recorder : public platform::ViewController {
public:
    std::vector<std::string> steps;
    int loads = 0;

protected:
    // Hands out a new label without a parent on each call, so a second load would show both in the
    // counter and as a different pointer.
    QWidget* loadView() override {
        ++loads;
        auto* label = new QLabel("content");
        label->setObjectName("content");
        return label;
    }
    void viewDidLoad() override { steps.push_back("didLoad"); }
    void viewWillAppear() override { steps.push_back("willAppear"); }
    void viewDidAppear() override { steps.push_back("didAppear"); }
    void viewWillDisappear() override { steps.push_back("willDisappear"); }
    void viewDidDisappear() override { steps.push_back("didDisappear"); }
};

}  // namespace

TEST(ViewController, BuildsItsViewOnceWhenFirstAsked) {
    Recorder controller;
    EXPECT_FALSE(controller.isViewLoaded());
    EXPECT_EQ(controller.loads, 0);
    QWidget* view = controller.view();
    EXPECT_EQ(controller.view(), view);
    EXPECT_EQ(controller.loads, 1);
    EXPECT_EQ(view->objectName(), "content");
    EXPECT_EQ(platform::ViewController::controllerForView(view), &controller);
    // Having a view is not enough for a window: the controller was never set as the content of
    // one.
    EXPECT_EQ(controller.window(), nullptr);
    // Asking for the view loads it but does not count as appearing.
    EXPECT_EQ(controller.steps, std::vector<std::string>{"didLoad"});
}

TEST(ViewController, AppearsAndDisappearsWithItsWindow) {
    Recorder controller;
    platform::Window window;
    window.setContentViewController(&controller);
    EXPECT_EQ(controller.window(), &window);
    EXPECT_EQ(window.contentViewController(), &controller);
    window.show();
    EXPECT_TRUE(controller.isAppeared());
    window.hide();
    EXPECT_FALSE(controller.isAppeared());
    window.show();
    // "didLoad" stands here once although the window is shown twice: hiding keeps the view, and
    // the second show repeats just the appearing steps.
    EXPECT_EQ(controller.steps, (std::vector<std::string>{"didLoad", "willAppear", "didAppear", "willDisappear",
                                                          "didDisappear", "willAppear", "didAppear"}));
    // The window is still visible, so taking the content out must report a disappearance just as
    // hiding does.
    window.setContentViewController(nullptr);
    EXPECT_EQ(controller.steps.back(), "didDisappear");
}

TEST(ViewController, DisappearsWhenItsWindowIsDeleted) {
    Recorder controller;
    {
        platform::Window window;
        window.setContentViewController(&controller);
        window.show();
    }
    // The view was deleted together with the window that held it, and the controller must notice
    // this instead of keeping a dangling pointer.
    EXPECT_FALSE(controller.isViewLoaded());
    ASSERT_GE(controller.steps.size(), 2u);
    EXPECT_EQ(controller.steps.back(), "didDisappear");
    EXPECT_FALSE(controller.isAppeared());
}

TEST(ViewController, ReplacedContentGoesBackToItsController) {
    Recorder first, second;
    platform::Window window;
    window.setContentViewController(&first);
    QWidget* firstView = first.view();
    window.show();
    window.setContentViewController(&second);
    EXPECT_TRUE(first.isViewLoaded());
    // The same pointer and a single load show that the replaced view was handed back and not
    // deleted with the change of content.
    EXPECT_EQ(first.view(), firstView);
    EXPECT_EQ(first.loads, 1);
    EXPECT_EQ(first.steps.back(), "didDisappear");
    EXPECT_TRUE(second.isAppeared());
    EXPECT_EQ(window.centralWidget(), second.view());
    window.setContentViewController(nullptr);
}

TEST(ViewController, HoldsItsRepresentedObjectWeakly) {
    Recorder controller;
    EXPECT_EQ(controller.representedObject(), nullptr);
    auto shown = std::make_unique<Recorder>();
    controller.setRepresentedObject(shown.get());
    EXPECT_EQ(controller.representedObject(), shown.get());
    // Deleting the object must clear the reference by itself; the controller neither keeps it
    // alive nor returns its old address.
    shown.reset();
    EXPECT_EQ(controller.representedObject(), nullptr);
}
