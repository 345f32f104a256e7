/*
 * Checks how the workspace window routes what reaches it: mouse presses, accessibility queries,
 * action lookups, drags and pasteboard requests. Each test builds its own WorkspaceFixture and
 * feeds the window events or mime data made by hand, then reads the outcome from return values or
 * from small recording objects. The menu presenter, the user defaults and the log are shared by
 * the whole process, so a recorder hooked into them has to be unhooked before it goes away.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <mutex>

#include "app/main_controller/WorkspaceFixture.h"
#include "app/main_window/Window.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ContextMenu.h"

namespace {

using testsupport::spinUntil;
using testsupport::WorkspaceFixture;
using vellumo::Window;

// Takes the place of the code that shows context menus, so that a menu is counted and does not
// open during the test.
struct MenuCounter {
    MenuCounter() {
        platform::ContextMenu::setPresenter([this](QMenu* menu, QPoint) {
            ++shown;
            // A menu without a parent has no owner to delete it, so that falls to the presenter;
            // one with a parent is left alone.
            if (menu->parent() == nullptr) delete menu;
        });
    }
    // The presenter holds this object's address and must not stay set after the object is gone.
    ~MenuCounter() { platform::ContextMenu::setPresenter({}); }
    int shown = 0;
};

// Counts the presses that reach a widget.
struct PressCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        // Returning false lets the event travel on, so counting does not change what the widget
        // does with it.
        return false;
    }
    int presses = 0;
};

struct KeshLines : keshkit::KeshLogHandler {
    void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        // Log lines may come from several threads. The message is only a view, so its text is
        // copied before the call returns.
        std::lock_guard lock(mutex);
        lines.emplace_back(level, std::string(message));
    }
    void flush() override {}
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

TEST(Window, PressesOverThePDFViewGoToItsContextMenuAsTheSettingSays) {
    WorkspaceFixture fixture(3);
    // The view gets ready through the event loop, so the presses wait until it has.
    ASSERT_TRUE(spinUntil([&] { return fixture.controller->pdfView()->didInit(); }));
    vellumo::ZedodAZAView* view = fixture.controller->pdfView();
    // The order matters here and for the buttons: the expectation below tests the indexes, where
    // the first two targets belong to the PDF view and the first two buttons may be intercepted.
    QWidget* targets[] = {view, view->viewport(), fixture.controller->statusLabel()};
    const char* targetNames[] = {"PDF view", "its viewport", "another widget"};
    const Qt::MouseButton buttons[] = {Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::LeftButton};
    const char* buttonNames[] = {"right", "middle", "back", "left"};
    // The invalid value stands for a setting that was never made, which has to behave like true.
    const QVariant settings[] = {QVariant(), QVariant(true), QVariant(false)};
    auto& standard = platform::UserDefaults::standardUserDefaults();
    for (const QVariant& setting : settings) {
        standard.setObject(Window::zedodAZAContextMenuInterceptionKey, setting);
        for (int b = 0; b < 4; ++b) {
            for (int t = 0; t < 3; ++t) {
                SCOPED_TRACE(setting.toString().toStdString() + " " + buttonNames[b] + " over " + targetNames[t]);
                // New counters for each of the 36 combinations, so the expected counts are 0 or 1.
                MenuCounter menus;
                PressCounter counter;
                QWidget* target = targets[t];
                target->installEventFilter(&counter);
                const QPointF local = QRectF(target->rect()).center();
                QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), buttons[b], buttons[b],
                                  Qt::NoModifier);
                QApplication::sendEvent(target, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), buttons[b],
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(target, &release);
                target->removeEventFilter(&counter);
                // With the setting on, a middle press over the viewport has b = 1 and t = 1, so it
                // is intercepted: one menu and no press at the target. With it off, a right press
                // there reaches the viewport and the view shows the one menu itself, while a right
                // press sent to the view proper shows none.
                const bool intercepted = (!setting.isValid() || setting.toBool()) && b < 2 && t < 2;
                // Not intercepted, the view shows its menu itself for right presses on its pages.
                EXPECT_EQ(menus.shown, intercepted ? 1 : (b == 0 && t == 1 ? 1 : 0));
                EXPECT_EQ(counter.presses, intercepted ? 0 : 1) << "an intercepted press reaches nothing else";
            }
        }
    }
}

TEST(Window, TheShieldStopsAccessibilityAtTheWindowOverThePDFView) {
    WorkspaceFixture fixture(2);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(fixture.window.get());
    ASSERT_NE(window, nullptr);
    // Accessibility queries use screen coordinates, so the centres of both widgets are mapped to
    // them.
    const QPoint overView =
        fixture.controller->pdfView()->viewport()->mapToGlobal(fixture.controller->pdfView()->viewport()->rect().center());
    QLabel* label = fixture.controller->statusLabel();
    label->setText(QStringLiteral("a status"));
    const QPoint overLabel = label->mapToGlobal(label->rect().center());
    auto& standard = platform::UserDefaults::standardUserDefaults();

    EXPECT_EQ(window->childAt(overView.x(), overView.y()), nullptr) << "shield on by default";
    EXPECT_EQ(fixture.window->accessibilityHitTest(overView), nullptr);
    // The label is the counter-check: the shield covers the PDF view only, and the rest of the
    // window can still be found.
    EXPECT_NE(window->childAt(overLabel.x(), overLabel.y()), nullptr);
    EXPECT_EQ(fixture.window->accessibilityHitTest(overLabel), static_cast<QWidget*>(label));

    // Takes effect on the window that already exists, so the setting is looked up at the query and
    // not just when the window is built.
    standard.setBool(Window::zedodAZAAccessibilityShieldKey, false);
    EXPECT_NE(window->childAt(overView.x(), overView.y()), nullptr);
    // Removed and not set to true, so that the default applies again.
    standard.removeObject(Window::zedodAZAAccessibilityShieldKey);
}

TEST(Window, SupplementalTargetsOutsideTheWindowOrGoneArePassedOver) {
    WorkspaceFixture fixture(1);
    struct Target : QLabel, platform::Responder {
        // QWidget has an addAction too, so the name has to be qualified to be unambiguous.
        Target() { Responder::addAction("doSomething:", [](QObject*) {}); }
    };
    auto* inside = new Target;
    // Adding it to the layout gives the label a parent within the window, which makes it a valid
    // target.
    fixture.controller->statusLabel()->parentWidget()->layout()->addWidget(inside);
    fixture.window->registerSupplementalTarget(inside);
    EXPECT_EQ(fixture.window->supplementalTargetForAction("doSomething:", nullptr), inside);
    // Still registered, but now a top-level widget outside the window. It also has no owner any
    // more, hence the delete below.
    inside->setParent(nullptr);
    EXPECT_EQ(fixture.window->supplementalTargetForAction("doSomething:", nullptr), nullptr) << "moved out";
    delete inside;
    // The registration was not taken back before the delete, so the window has to notice by itself
    // that the object is gone.
    EXPECT_EQ(fixture.window->supplementalTargetForAction("doSomething:", nullptr), nullptr) << "gone";
    // The PDF view and its controller registered themselves.
    EXPECT_NE(fixture.window->supplementalTargetForAction("setPDFActualSize:", nullptr), nullptr);
    EXPECT_NE(fixture.window->supplementalTargetForAction("doToggleSidebar:", nullptr), nullptr);
}

TEST(Window, SupportedDragsAreCopiedToTheIntakeAndOthersRefusedWithTheirTypes) {
    WorkspaceFixture fixture(1);
    // Declared after the fixture and so destroyed before it, which is why the delegate is taken
    // off again at the end.
    testsupport::RecordingPasteboardDelegate intake;
    fixture.controller->pasteboardHelper().setDelegate(&intake);
    auto lines = std::make_shared<KeshLines>();
    keshkit::KeshLog::sharedObject().addLogHandler(lines);

    QMimeData image;
    image.setImageData(testsupport::makeTestImage(40, 30, 72, true));
    EXPECT_EQ(fixture.window->draggingEntered(&image), Window::DragOperation::copy);
    EXPECT_TRUE(fixture.window->performDragOperation(&image));
    // Entering only asks whether the drag is welcome; the single delivery comes from performing
    // it.
    EXPECT_EQ(intake.types.size(), 1u);

    QMimeData odd;
    odd.setData(QStringLiteral("application/x-odd"), "x");
    EXPECT_EQ(fixture.window->draggingEntered(&odd), Window::DragOperation::none);
    // Taken off before the lines are read, as the loop below does not lock the mutex.
    keshkit::KeshLog::sharedObject().removeLogHandler(lines);
    std::vector<std::string> debug;
    for (const auto& [level, message] : lines->lines) {
        if (level == 127 && message.rfind("••• [pboard types] = ", 0) == 0) debug.push_back(message);
    }
    // Two drags entered but only one line was logged: the accepted image leaves none, the refused
    // type does.
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_NE(debug.front().find("application/x-odd"), std::string::npos);
    fixture.controller->pasteboardHelper().setDelegate(nullptr);
}

TEST(Window, ItAnswersRequestsForImagesAndPDFOnlyWhileContinuityIsAllowed) {
    WorkspaceFixture fixture(1);
    testsupport::RecordingPasteboardDelegate intake;
    fixture.controller->pasteboardHelper().setDelegate(&intake);
    Window& window = *fixture.window;
    EXPECT_TRUE(Window::conformingTypes().contains(QStringLiteral("image/png")));
    EXPECT_EQ(Window::conformingTypes().last(), QStringLiteral("application/pdf"));
    EXPECT_EQ(window.validRequestorForSendType({}, QStringLiteral("application/pdf")), &window);
    // What the requestor could send does not matter here; the type it wants back decides.
    EXPECT_EQ(window.validRequestorForSendType(QStringLiteral("text/plain"), QStringLiteral("image/png")), &window);
    EXPECT_EQ(window.validRequestorForSendType({}, QStringLiteral("text/plain")), nullptr);
    window.setDisallowContinuity(true);
    EXPECT_EQ(window.validRequestorForSendType({}, QStringLiteral("application/pdf")), nullptr);
    window.setDisallowContinuity(false);

    QMimeData pdf;
    pdf.setData(QStringLiteral("application/pdf"), testsupport::makeNumberedPdf(1));
    EXPECT_TRUE(window.readSelectionFromPasteboard(&pdf));
    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_FALSE(window.readSelectionFromPasteboard(&text));
    // One entry after two attempts: the PDF was passed on, the refused text never reached the
    // intake.
    EXPECT_EQ(intake.types.size(), 1u);

    window.setName(QStringLiteral("kept"));
    EXPECT_EQ(window.name().toString(), QStringLiteral("kept"));
    // The intake is destroyed before the fixture, so the helper must not keep pointing to it.
    fixture.controller->pasteboardHelper().setDelegate(nullptr);
}

}  // namespace
