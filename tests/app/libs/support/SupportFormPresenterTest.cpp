/*
 * Shows support forms through the presenter and the opener and checks which windows exist, what
 * they contain and when they are destroyed. A test presents a config, finds widgets by name,
 * clicks, and calls settle() so that pending deletions take place before it looks again. window()
 * gives the form presented last, while a QPointer follows one particular window and turns null
 * when that is deleted. The opener's presenter is shared by the whole process, so a test that
 * opens a form through it also dismisses it.
 */
#include <QPointer>
#include <QTest>

#include "SupportFixture.h"
#include "app/libs/support/SupportFormOpener.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/LocalizedString.h"

using supporttest::Fixture;
using vellumo::SupportFormPresenter;
using vellumo::SupportFormView;

namespace {

using PresenterTest = Fixture;

// Gives null for a missing window as well as for one without a form, so one check covers both.
SupportFormView* viewOf(QWidget* window) { return window ? window->findChild<SupportFormView*>() : nullptr; }

void settle() {
    // Queued events go first, since they may ask for a deletion. processEvents() leaves such
    // deletions pending when no event loop is running, so they are sent separately.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST_F(PresenterTest, TheWindowsSizeTitleAndButtons) {
    SupportFormPresenter presenter;
    EXPECT_EQ(presenter.window(), nullptr);
    presenter.present(supporttest::config());
    QWidget* window = presenter.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(520, 560));
    EXPECT_EQ(window->minimumSize(), QSize(520, 480));
    EXPECT_EQ(window->windowTitle(), platform::lc("support.form.title"));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));  // the presenter keeps it
    // Below the minimum in both directions, so the window has to stop at 520 x 480.
    window->resize(300, 200);
    EXPECT_GE(window->width(), 520);
    EXPECT_GE(window->height(), 480);
    presenter.dismiss();
    // Gone from the presenter at once, without waiting for settle().
    EXPECT_EQ(presenter.window(), nullptr);
}

TEST_F(PresenterTest, CancelThenAFreshForm) {
    SupportFormPresenter presenter;
    auto with = supporttest::config();
    with.initialBody = "start";
    presenter.present(with);
    // A plain pointer would dangle after the cancel; this one can still be asked.
    QPointer<QWidget> first = presenter.window();
    child<QPlainTextEdit>(first, "messageEditor")->setPlainText("typed");
    child<QPushButton>(first, "cancelButton")->click();
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(presenter.window(), nullptr);
    presenter.present(with);
    ASSERT_NE(viewOf(presenter.window()), nullptr);
    // Shows the config's text and not "typed", so the second form was built anew and took nothing
    // from the first.
    EXPECT_EQ(viewOf(presenter.window())->messageText(), "start");
}

TEST_F(PresenterTest, AWindowClosedByItsButtonIsReplaced) {
    SupportFormPresenter presenter;
    presenter.present(supporttest::config());
    QPointer<QWidget> closed = presenter.window();
    closed->close();  // hidden, still held
    settle();
    ASSERT_FALSE(closed.isNull());
    EXPECT_EQ(presenter.window(), closed.data());
    // The held window is hidden, so presenting again deletes it. A form still on screen is left
    // alone, as the next test shows.
    presenter.present(supporttest::config());
    settle();
    EXPECT_TRUE(closed.isNull());  // never shown again
    ASSERT_NE(presenter.window(), nullptr);
    EXPECT_TRUE(presenter.window()->isVisible());
}

TEST_F(PresenterTest, CancelInTheOlderOfTwoFormsClosesOnlyIt) {
    SupportFormPresenter presenter;
    presenter.present(supporttest::config());
    QPointer<QWidget> older = presenter.window();
    presenter.present(supporttest::config());
    QPointer<QWidget> newer = presenter.window();
    ASSERT_NE(older.data(), newer.data());
    EXPECT_TRUE(older->isVisible());  // still on screen, alive
    // The presenter now points to the newer form, so this cancel has to act on the window it
    // belongs to and not on the presenter's current one.
    child<QPushButton>(older, "cancelButton")->click();
    settle();
    EXPECT_TRUE(older.isNull());
    ASSERT_FALSE(newer.isNull());
    EXPECT_TRUE(newer->isVisible());
    EXPECT_EQ(presenter.window(), newer.data());
    child<QPushButton>(newer, "cancelButton")->click();
    settle();
    EXPECT_TRUE(newer.isNull());
}

TEST_F(PresenterTest, TheOpenersConfigurations) {
    // The log has to be on disk before the configs are made, as the crash form attaches it from
    // there.
    keshkit::KeshLog::sharedObject().info("a line, so that the current log exists");
    keshkit::KeshLog::sharedObject().flush();
    const auto plain = vellumo::SupportFormOpener::plainFormConfig({{"K", "V"}});
    EXPECT_EQ(plain.endpointURL, SupportFormPresenter::defaultEndpointURL());
    EXPECT_TRUE(plain.endpointURL.isEmpty());  // this build has no support host
    EXPECT_EQ(plain.project, "Vellumo");
    EXPECT_EQ(plain.metadata, (vellumo::SupportMetadata{{"K", "V"}}));
    EXPECT_TRUE(plain.preAttachments.empty());  // a release with "Beta" off
    EXPECT_TRUE(plain.attachmentActions.empty());
    EXPECT_EQ(plain.initialBody, "");
    EXPECT_EQ(plain.messageHint, "");
    EXPECT_EQ(plain.category, "support");
    EXPECT_FALSE(plain.willSend);

    const auto crash = vellumo::SupportFormOpener::formAfterCrashConfig({});
    EXPECT_EQ(crash.category, "crash");
    EXPECT_EQ(crash.messageHint, platform::lc("support.feedbackError"));
    // Without a translation both sides of the line above could be the bare key and still be equal;
    // this rules that out.
    EXPECT_NE(crash.messageHint, "support.feedbackError");
    // Guards the access to the first element below.
    ASSERT_FALSE(crash.preAttachments.empty());
    const auto current = keshkit::KeshLog::sharedObject().pathOfCurrentLogFile();
    // The current log comes first, as in the collected list for any crash.
    EXPECT_EQ(crash.preAttachments[0].filename.toStdString(), current->filename().string());

    // Without a support host the form opens and Send fails at once.
    vellumo::SupportFormOpener::openFormAfterCrash({});
    QWidget* window = vellumo::SupportFormOpener::presenter().window();
    ASSERT_NE(window, nullptr);
    // The row is there because the crash config has a hint.
    ASSERT_NE(child<QWidget>(window, "hintRow"), nullptr);
    // A short address and an empty name are enough to send: a disabled button would ignore the
    // click and sendFinished would not come.
    fill(*viewOf(window), "a@b", "", "help");
    ASSERT_TRUE(sendAndWait(*viewOf(window)));
    EXPECT_EQ(child<QLabel>(window, "errorLabel")->text(), platform::lc("support.form.error.unavailable"));
    // The failure came before any connection, although a server was running.
    EXPECT_EQ(server.requestCount(), 0u);
    // This presenter outlives the test, so its window would stay open for the next one.
    vellumo::SupportFormOpener::presenter().dismiss();
}

TEST_F(PresenterTest, TheDefaultEndpointCanPointAtATestInbox) {
    // The address is that of this test's own server, which ends with the test, so the override is
    // removed again below.
    SupportFormPresenter::setDefaultEndpointURLForTesting(inbox());
    EXPECT_EQ(vellumo::SupportFormOpener::plainFormConfig({}).endpointURL, inbox());
    SupportFormPresenter::setDefaultEndpointURLForTesting(std::nullopt);
    EXPECT_TRUE(SupportFormPresenter::defaultEndpointURL().isEmpty());
}
