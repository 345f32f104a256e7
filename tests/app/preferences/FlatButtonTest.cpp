/*
 * Drives FlatButton with hand-made mouse events and reads the outcome from its on state and
 * clicked signals, from the target colours of its layers, or from pixels grabbed out of a window.
 * Stage supplies a button on a black window for tests that need a background or a fixed size;
 * others use a bare button, and the layout function is tested from a table without any button.
 * Pixel checks need the window shown first and a running fade waited out, whereas state and target
 * colours can be read straight after an event.
 */
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>

#include "PreferencesFixture.h"
#include "app/preferences/FlatButton.h"

using vellumo::FlatButton;

namespace {

// Delivers the event straight to the widget before returning, with a position in the widget's own
// coordinates. The window system takes no part, so a point outside the widget still reaches it,
// which the leaving test relies on.
void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // A move has no button that caused it, so that argument is NoButton, while the buttons held
    // down travel separately in the next one.
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
void press(QWidget* widget, QPoint at) { send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void move(QWidget* widget, QPoint at) { send(widget, QEvent::MouseMove, at, Qt::LeftButton); }
// By the time of a release the button is already up, so no button is reported as held.
void release(QWidget* widget, QPoint at) { send(widget, QEvent::MouseButtonRelease, at, Qt::NoButton); }

// A plain button over a black background, in a window of its own.
struct Stage {
    QWidget window;
    // The window is the parent and deletes the button, so Stage has no destructor for it.
    FlatButton* button;
    Stage() {
        window.resize(200, 100);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        // Black behind the button makes transparency measurable: whatever shows through darkens
        // the grabbed colour.
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        button = new FlatButton(&window);
        button->setGeometry(20, 20, 120, 40);
        // Without border and rounded corners the button is one flat colour right to its edges.
        button->setBorderWidth(0);
        button->setCornerRadius(0);
    }
    // Grabs from the window, not from the button, so the background is blended in. With the
    // geometry above the centre is the point 79, 39.
    QColor pixel() { return window.grab(QRect(button->geometry().center(), QSize(1, 1))).toImage().pixelColor(0, 0); }
};

// Compares channel by channel and ignores alpha. The tolerance takes up rounding: white at half
// opacity over black is 127.5, which may come out as 127 or 128.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(FlatButton, StartsWithTheDocumentedProperties) {
    FlatButton button;
    const std::pair<const char*, QVariant> expected[] = {
        {"momentary", true},
        {"onAnimationDuration", 0.0},
        {"offAnimationDuration", 0.1},
        {"glowRadius", 0.0},
        {"glowOpacity", 0.0f},
        {"cornerRadius", 4.0},
        {"borderWidth", 1.0},
        {"borderColor", QColor(0x55, 0x55, 0x55)},
        {"activeBorderColor", QColor(Qt::white)},
        {"buttonColor", QColor(Qt::white)},
        {"activeButtonColor", QColor(Qt::white)},
        {"iconColor", QColor(0x80, 0x80, 0x80)},
        {"activeIconColor", QColor(Qt::black)},
        {"textColor", QColor(0x80, 0x80, 0x80)},
        {"activeTextColor", QColor(0x80, 0x80, 0x80)},
    };
    // Properties are read by name through the meta-object. A name that is not registered yields an
    // invalid variant, which equals none of the expected values.
    for (const auto& [name, value] : expected) EXPECT_EQ(button.property(name), value) << name;
    EXPECT_FALSE(button.isOn());
}

TEST(FlatButton, PlacesIconAndTitleByTheImagePosition) {
    struct Case {
        FlatButton::ImagePosition position;
        QSizeF bounds, icon, title;
        QPointF iconAt, titleAt;
    };
    // Across the row the parts are centred: in a height of 30 a 16 high icon starts at 7 and a 14
    // high title at 8; in a height of 31 these are 7.5 and 8.5, rounded to 8 and 9. Along the row
    // the first icon starts at a third of the free width, (100 - 16 - 40) / 3 = 14.67, rounded to
    // 15. When the parts do not fit, the same sums turn negative: (19 - 20) / 2 = -0.5 becomes -1.
    const Case cases[] = {
        {FlatButton::ImageLeft, {100, 30}, {16, 16}, {40, 14}, {15, 7}, {54, 8}},
        {FlatButton::ImageAbove, {60, 60}, {20, 20}, {30, 12}, {20, 9}, {15, 46}},
        {FlatButton::ImageRight, {100, 30}, {16, 16}, {40, 14}, {69, 7}, {2, 8}},
        {FlatButton::ImageBelow, {60, 60}, {20, 20}, {30, 12}, {20, 31}, {15, 2}},
        // Halves are rounded away from zero; the right-hand values are not rounded.
        {FlatButton::ImageLeft, {100, 31}, {16, 16}, {40.5, 14}, {15, 8}, {53.5, 9}},
        {FlatButton::ImageAbove, {19, 10}, {20, 20}, {30, 12}, {-1, -7}, {-6, -4}},
        // Any other position centres the title and leaves the icon where it was.
        {FlatButton::NoImage, {100, 30}, {16, 16}, {40, 14}, {3, 4}, {30, 8}},
        {FlatButton::ImageOverlaps, {100, 30}, {16, 16}, {40, 14}, {3, 4}, {30, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.position));
        // The last argument is the icon's previous place. The point 3, 4 matches no computed
        // position, so finding it in the result proves the icon was left alone.
        const auto placed = FlatButton::layout(c.bounds, c.icon, c.title, c.position, QPointF(3, 4));
        EXPECT_EQ(placed.icon, c.iconAt);
        EXPECT_EQ(placed.title, c.titleAt);
    }
}

TEST(FlatButton, AMomentaryClickFlipsBackAndAToggleClickKeepsItsState) {
    for (const bool momentary : {true, false}) {
        SCOPED_TRACE(momentary ? "momentary" : "toggle");
        // A new stage for each mode, so the state left by one does not reach the other.
        Stage stage;
        stage.button->setMomentary(momentary);
        QSignalSpy clicked(stage.button, &QAbstractButton::clicked);
        // The press alone already switches the button on; the signal waits for the release.
        press(stage.button, {10, 10});
        EXPECT_TRUE(stage.button->isOn());
        EXPECT_EQ(clicked.count(), 0);
        release(stage.button, {10, 10});
        EXPECT_EQ(stage.button->isOn(), !momentary);
        ASSERT_EQ(clicked.count(), 1);
        // The action sees the state after the click.
        EXPECT_EQ(clicked.front().front().toBool(), !momentary);
        press(stage.button, {10, 10});
        release(stage.button, {10, 10});
        // Both modes end off, for different reasons: the momentary button falls back after each
        // click, the toggle went on with the first click and off with the second.
        EXPECT_FALSE(stage.button->isOn());
        EXPECT_EQ(clicked.count(), 2);
    }
}

TEST(FlatButton, LeavingDuringAPressCancelsIt) {
    Stage stage;
    QSignalSpy clicked(stage.button, &QAbstractButton::clicked);
    press(stage.button, {10, 10});
    ASSERT_TRUE(stage.button->isOn());
    // The button is 120 by 40, so 60, 20 is still inside and -5, 20 lies just past the left edge.
    move(stage.button, {60, 20});
    EXPECT_TRUE(stage.button->isOn());
    move(stage.button, {-5, 20});
    EXPECT_FALSE(stage.button->isOn());
    // Coming back inside with the mouse still down does not revive the press, so this release
    // counts as nothing.
    move(stage.button, {10, 10});
    release(stage.button, {10, 10});
    EXPECT_FALSE(stage.button->isOn());
    EXPECT_EQ(clicked.count(), 0);
}

TEST(FlatButton, DisabledItIsHalfTransparentAndClicksReachTheWidgetBehind) {
    Stage stage;
    stage.button->setButtonColor(Qt::white);
    ASSERT_TRUE(preferencestest::showAndWait(&stage.window));
    EXPECT_TRUE(near(stage.pixel(), Qt::white));
    stage.button->setEnabled(false);
    // White at half opacity over black.
    EXPECT_TRUE(near(stage.pixel(), QColor(128, 128, 128))) << stage.pixel().name().toStdString();
    stage.button->setEnabled(true);
    EXPECT_TRUE(near(stage.pixel(), Qt::white));

    auto* behind = new QPushButton(&stage.window);
    behind->setGeometry(stage.button->geometry());
    // A child added to a window that is already visible stays hidden until it is shown. It also
    // starts on top of its siblings, hence the lowering afterwards.
    behind->show();
    behind->lower();
    QSignalSpy behindClicked(behind, &QPushButton::clicked);
    QSignalSpy clicked(stage.button, &QAbstractButton::clicked);
    const QPoint center = stage.button->geometry().center();
    stage.button->setEnabled(false);
    // The click goes to the window, so Qt itself picks the widget under the point. The press
    // helper would hand the event to the flat button directly and prove nothing about what lies
    // behind.
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, center);
    EXPECT_EQ(behindClicked.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(stage.button->isOn());

    stage.button->setEnabled(true);
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, center);
    EXPECT_EQ(clicked.count(), 1);
    // Still one: the enabled button takes the click again and lets nothing through.
    EXPECT_EQ(behindClicked.count(), 1);
}

TEST(FlatButton, TheGlowAnimatesOnlyWithRadiusAndOpacity) {
    FlatButton button;
    button.resize(100, 30);
    button.setActiveIconColor(Qt::red);
    button.setGlowRadius(5);
    // The radius is set but the opacity is still 0, so the glow's target stays transparent and no
    // animation is added.
    press(&button, {5, 5});
    EXPECT_FALSE(button.hasAnimation(FlatButton::kGlow));
    EXPECT_EQ(button.targetColor(FlatButton::kGlow).alpha(), 0);
    release(&button, {5, 5});

    button.setGlowOpacity(0.5f);
    press(&button, {5, 5});
    // There is an animation here even though the on duration is still at its default of 0.
    EXPECT_TRUE(button.hasAnimation(FlatButton::kGlow));
    // The target is the full active icon colour. The opacity of 0.5 is not multiplied into its
    // alpha.
    EXPECT_EQ(button.targetColor(FlatButton::kGlow), QColor(Qt::red));
    release(&button, {5, 5});
    EXPECT_EQ(button.targetColor(FlatButton::kGlow).alpha(), 0);
}

TEST(FlatButton, TheAlternateIconReplacesTheIconInTheOnLook) {
    FlatButton button;
    QPixmap square(16, 16);
    square.fill(Qt::black);
    // Both icons use the same picture, so the layers can be told apart by their target colours
    // alone: the one not in use has alpha 0.
    button.setIcon(QIcon(square));
    button.setAlternateIcon(QIcon(square));
    button.setIconColor(Qt::blue);
    button.setActiveIconColor(Qt::green);
    EXPECT_EQ(button.targetColor(FlatButton::kIcon), QColor(Qt::blue));
    EXPECT_EQ(button.targetColor(FlatButton::kAlternateIcon).alpha(), 0);
    button.setOn(true);
    EXPECT_EQ(button.targetColor(FlatButton::kIcon).alpha(), 0);
    EXPECT_EQ(button.targetColor(FlatButton::kAlternateIcon), QColor(Qt::green));
}

TEST(FlatButton, TheSameColourTwiceAddsNoAnimation) {
    FlatButton button;
    button.setButtonColor(Qt::yellow);
    const int afterFirst = button.animationCount();
    // Guards the comparisons below, which a counter stuck at zero would pass as well.
    EXPECT_GT(afterFirst, 0);
    button.setButtonColor(Qt::yellow);
    EXPECT_EQ(button.animationCount(), afterFirst);
    // The button is off already, so this changes no colour and may add no animation either.
    button.setOn(false);
    EXPECT_EQ(button.animationCount(), afterFirst);
}

TEST(FlatButton, ThePixelsShowTheOnLookWhilePressedAndTheOffLookAfterItsAnimation) {
    Stage stage;
    stage.button->setButtonColor(Qt::blue);
    stage.button->setActiveButtonColor(Qt::red);
    // Short enough not to slow the test, but not zero, so the fade can be observed after the
    // release.
    stage.button->setOffAnimationDuration(0.05);
    ASSERT_TRUE(preferencestest::showAndWait(&stage.window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.button->isAnimating(); }));
    EXPECT_TRUE(near(stage.pixel(), Qt::blue));
    press(stage.button, {10, 10});
    // No wait is needed: the on duration is 0 by default, so red shows at the first grab after the
    // press.
    EXPECT_TRUE(near(stage.pixel(), Qt::red));
    release(stage.button, {10, 10});
    // Has to be asked directly after the release, before the event loop runs and the 50
    // milliseconds pass.
    EXPECT_TRUE(stage.button->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.button->isAnimating(); }));
    EXPECT_TRUE(near(stage.pixel(), Qt::blue));
}

TEST(FlatButton, AnIconSetAfterTheTitleIsLaidOutAtItsSizeAndDrawnInItsColour) {
    Stage stage;
    stage.button->setImagePosition(FlatButton::ImageLeft);
    stage.button->setTitle("Install");
    QPixmap square(16, 16);
    square.fill(Qt::black);
    stage.button->setIcon(QIcon(square));
    stage.button->setIconSize(QSize(16, 16));
    // Set before the colour, so that red applies at once instead of fading in while the pixel is
    // read.
    stage.button->setOffAnimationDuration(0);
    stage.button->setIconColor(Qt::red);
    ASSERT_TRUE(preferencestest::showAndWait(&stage.window));
    // Paints immediately, so the frames read below belong to the icon and title as they are now
    // set.
    stage.button->repaint();
    EXPECT_EQ(stage.button->iconFrame().size(), QSizeF(16, 16));
    // The title's size depends on the font of the machine, so the expected place is computed from
    // the measured title rather than written as numbers.
    const auto expected = FlatButton::layout(QSizeF(stage.button->size()), {16, 16},
                                             stage.button->titleFrame().size(), FlatButton::ImageLeft);
    EXPECT_EQ(stage.button->iconFrame().topLeft(), expected.icon);
    // The frame is in the button's coordinates and the grab in the window's. The picture is black,
    // so a red pixel shows that it acts as a stencil for the icon colour.
    const QPoint inIcon = stage.button->mapTo(&stage.window, stage.button->iconFrame().center().toPoint());
    const QColor shown = stage.window.grab(QRect(inIcon, QSize(1, 1))).toImage().pixelColor(0, 0);
    EXPECT_TRUE(near(shown, Qt::red)) << shown.name().toStdString();
}
