/*
 * Checks how the container embeds a content view and how sizes pass between content, container and
 * window. Setting content in a shown window resizes the window to the content, and afterwards the
 * view follows the container. SizedController supplies content of a known size and Host a window
 * filled by the container. Where a size arrives through layout or events, the tests spin the event
 * loop until it matches.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QVBoxLayout>

#include "app/main_controller/ExtensionView.h"
#include "support/EventLoop.h"

namespace {

using vellumo::ExtensionView;

class SizedController : public platform::ViewController {
public:
    explicit SizedController(QSize size) : size_(size) {}

protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        // This widget has no layout or size hint of its own, so the size set here is what the
        // window is expected to take on.
        view->resize(size_);
        return view;
    }

private:
    QSize size_;
};

struct Host {
    Host() {
        window.resize(300, 200);
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        // Without margins the container covers the whole central area, so the window size can be
        // compared directly with the content size.
        layout->setContentsMargins(0, 0, 0, 0);
        container = new ExtensionView(central);
        layout->addWidget(container);
        window.setCentralWidget(central);
    }
    QMainWindow window;
    // Belongs to the window through its parent widgets, so it is valid as long as the Host is.
    ExtensionView* container;
};

TEST(ExtensionView, ContentSetInAShownWindowResizesItKeepingTheTopLeftAndFillsTheContainer) {
    // A static setting that applies to all containers. With no animation the window has its final
    // size as soon as the setter returns.
    ExtensionView::setResizeAnimationMilliseconds(0);
    Host host;
    host.window.move(40, 60);
    host.window.show();
    // Read after show(), so the position compared is the one the window really got.
    const QPoint topLeft = host.window.pos();
    auto controller = std::make_shared<SizedController>(QSize(500, 300));
    host.container->setContainerViewController(controller);

    EXPECT_EQ(host.window.size(), QSize(500, 300));
    EXPECT_EQ(host.window.pos(), topLeft);
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller->view()->geometry() == host.container->rect(); }));
    EXPECT_EQ(controller->view()->parentWidget(), host.container);
}

TEST(ExtensionView, ContentChangesAsTheTableSays) {
    ExtensionView::setResizeAnimationMilliseconds(0);
    struct Case {
        const char* name;
        bool shown;
        bool second;   // a second content after the first
        bool setNone;  // then none
    };
    const Case cases[] = {
        {"no window: embedded, window untouched", false, false, false},
        {"none leaves content and window", true, false, true},
        {"a second content replaces the first", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        if (c.shown) host.window.show();
        auto first = std::make_shared<SizedController>(QSize(400, 250));
        host.container->setContainerViewController(first);
        const QSize afterFirst = host.window.size();
        // A window that is not shown keeps its 300 by 200, while a shown one takes the 400 by 250
        // of the content.
        EXPECT_EQ(afterFirst, c.shown ? QSize(400, 250) : QSize(300, 200));
        // A QPointer turns null when its widget is deleted, so the old view can be checked without
        // touching freed memory.
        QPointer<QWidget> firstView = first->view();

        if (c.second) {
            auto second = std::make_shared<SizedController>(QSize(350, 220));
            host.container->setContainerViewController(second);
            // Drops the test's own reference. If the container still held the old controller, its
            // view would live on and the null check below would fail.
            first.reset();
            EXPECT_EQ(host.container->containerViewController(), second);
            EXPECT_TRUE(firstView.isNull()) << "the old controller's view goes with it";
            const auto children = host.container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_EQ(children.size(), 1);
            EXPECT_EQ(children.front(), second->view());
            EXPECT_EQ(host.window.size(), QSize(350, 220));
        }
        if (c.setNone) {
            // Both setters ignore null: the controller, the view's parent and the window size stay
            // as they were.
            host.container->setContainerViewController(nullptr);
            host.container->setContainerView(nullptr);
            EXPECT_EQ(host.container->containerViewController(), first);
            EXPECT_EQ(host.window.size(), afterFirst);
            EXPECT_EQ(firstView->parentWidget(), host.container);
        }
    }
}

TEST(ExtensionView, AViewFollowsTheContainerInBothDirections) {
    ExtensionView container;
    auto* view = new QWidget;
    container.setContainerView(view);
    EXPECT_EQ(container.containerView(), view);
    // Grows first and then shrinks, since a view that only ever expands would pass with the first
    // size alone.
    for (const QSize size : {QSize(640, 480), QSize(120, 90)}) {
        container.resize(size);
        container.show();
        ASSERT_TRUE(testsupport::spinUntil([&] { return view->size() == size; }));
    }
}

}  // namespace
