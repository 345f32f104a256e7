// The application-wide commands: preferences from the registered factories,
// links, the menu bar built from the selector table, and the answers to
// notifications.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

#include "AppDelegateFixture.h"
#include "app/main_window/MainMenu.h"
#include "platform/core/ProductWebHost.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowControllerFactories.h"

namespace {

using testsupport::AppDelegateTest;
using testsupport::spinUntil;

// Stands for the preferences' tab controller: it names its tabs by property.
class FakePreferencesTabs : public platform::ViewController {
    Q_OBJECT
    Q_PROPERTY(int tabIndexOCR READ tabIndexOCR CONSTANT)
    Q_PROPERTY(int tabIndexSqueeze READ tabIndexSqueeze CONSTANT)
    Q_PROPERTY(int tabIndexActions READ tabIndexActions CONSTANT)
    Q_PROPERTY(int selectedTabIndex READ selectedTabIndex WRITE setSelectedTabIndex)
public:
    // The three tab numbers differ from one another and from the starting selection of 0, so a
    // test can tell which command chose the tab and an index that was not written cannot pass for
    // a choice.
    int tabIndexOCR() const { return 2; }
    int tabIndexSqueeze() const { return 3; }
    int tabIndexActions() const { return 4; }
    int selectedTabIndex() const { return selected; }
    void setSelectedTabIndex(int index) { selected = index; }
    int selected = 0;

protected:
    // An empty widget is enough, since the test looks at the tab index and the window's visibility
    // and not at the content.
    QWidget* loadView() override { return new QWidget; }
};

// Gives the delegate a preferences window whose chosen tab and number of showings can be read from
// outside.
class FakePreferencesWindowController : public platform::WindowController {
    Q_OBJECT
public:
    // Members are built before the constructor body runs, so the address of tabs already refers to
    // a complete object. It is a member, so the content controller lives no longer than this one.
    FakePreferencesWindowController() { setContentViewController(&tabs); }
    // Counts the request and still leaves the showing to the base class, because the test also
    // expects the window to be visible.
    void showWindow(QObject* sender) override {
        ++shown;
        platform::WindowController::showWindow(sender);
    }
    FakePreferencesTabs tabs;
    int shown = 0;
};

// Takes the addresses that QDesktopServices would otherwise pass to the desktop, so no browser
// starts. The handler is called by the method name given to setUrlHandler, which is why open has
// to be a slot with one QUrl argument.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened.push_back(url.toString()); }

public:
    QStringList opened;
};

class AppCommandsTest : public AppDelegateTest {
protected:
    // The factory registry and the host override are shared by the process, so they are undone
    // here, where a test that stopped at an ASSERT also arrives. The three names are given whether
    // or not the test registered them.
    void TearDown() override {
        for (const QString& name : {"Scanner", "Sheets", "Preferences"}) platform::WindowControllerFactories::shared().unregisterFactory(name);
        // std::nullopt stands for no override at all, unlike the empty QString in the links test,
        // which is an override without a host.
        platform::ProductWebHost::setHostOverride(std::nullopt);
        AppDelegateTest::TearDown();
    }
    // Goes straight to the delegate with no sender, past the menu validation. The result says that
    // the delegate answers the selector, not that something opened: without a factory
    // doOpenPreferences: still gives true.
    bool perform(const char* selector) { return delegate->tryToPerform(selector, nullptr); }
};

// Finds an action by its object name, which holds the selector. The search covers the whole tree
// below the bar, submenus included, and the first match wins. nullptr means that the bar has no
// such item, which some checks below expect.
QAction* itemOf(QMenuBar* bar, const QString& selector) {
    for (QAction* action : bar->findChildren<QAction*>()) {
        if (action->objectName() == selector) return action;
    }
    return nullptr;
}

}  // namespace

TEST_F(AppCommandsTest, PreferencesComeFromTheFirstFactoryThatMakesAWindowController) {
    // Nothing registered yet: the command does nothing and is not offered.
    QAction probe;
    EXPECT_FALSE(delegate->validateMenuItem({"doOpenPreferences:", &probe}));
    EXPECT_TRUE(perform("doOpenPreferences:"));
    EXPECT_EQ(delegate->preferencesWindowController(), nullptr);

    // Counts the window controllers really made. It must still be 1 after the four preferences
    // commands, which shows that the delegate keeps the first controller.
    int made = 0;
    auto& factories = platform::WindowControllerFactories::shared();
    // Offers another scene, so it must be passed over when the preferences are looked up.
    factories.registerFactory("Scanner", {"ScannerWindowController"}, [](const QString&) { return std::make_unique<QObject>(); });
    // Names the scene but makes something else: the next factory is asked.
    factories.registerFactory("Sheets", {"PreferencesWindowController"}, [](const QString&) { return std::make_unique<QObject>(); });
    // The return type is written out because one branch returns nullptr and the other a pointer to
    // a derived class, from which no common type can be deduced.
    factories.registerFactory("Preferences", {"PreferencesWindowController"}, [&made](const QString& identifier) -> std::unique_ptr<QObject> {
        if (identifier != "PreferencesWindowController") return nullptr;
        ++made;
        return std::make_unique<FakePreferencesWindowController>();
    });
    // The same probe was refused at the start; registering the factories is enough to change the
    // answer, before a preferences command has opened anything.
    EXPECT_TRUE(delegate->validateMenuItem({"doOpenPreferences:", &probe}));

    EXPECT_TRUE(perform("doOpenPreferencesOCR:"));
    // The cast works only for the product of the third factory. The plain QObject from "Sheets"
    // would leave a null pointer here and end the test.
    auto* controller = qobject_cast<FakePreferencesWindowController*>(delegate->preferencesWindowController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->tabs.selected, controller->tabs.tabIndexOCR());
    EXPECT_EQ(controller->shown, 1);
    EXPECT_TRUE(controller->window()->isVisible());

    // The plain command keeps the tab last chosen.
    EXPECT_TRUE(perform("doOpenPreferences:"));
    EXPECT_EQ(delegate->preferencesWindowController(), controller);
    EXPECT_EQ(controller->tabs.selected, controller->tabs.tabIndexOCR());
    // The count goes up although the window was already visible, so a repeated command asks for
    // the window again.
    EXPECT_EQ(controller->shown, 2);

    // The choices go from 2 to 4 to 3, so each expected index differs from the one before and a
    // command that did nothing would be noticed.
    EXPECT_TRUE(perform("doOpenPreferencesActions:"));
    EXPECT_EQ(controller->tabs.selected, controller->tabs.tabIndexActions());
    EXPECT_TRUE(perform("doOpenPreferencesSqueeze:"));
    EXPECT_EQ(controller->tabs.selected, controller->tabs.tabIndexSqueeze());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(delegate->loadWindowController("NoSuchScene"), nullptr);
}

TEST_F(AppCommandsTest, LinksOpenTheirExactAddressesAndNothingWithoutAWebHost) {
    UrlCatcher catcher;
    // The handler is registered for the process and points to a local object, so it has to be
    // unset before the catcher goes. The checks in this test are EXPECTs, which do not leave the
    // function, so the last line is reached.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    platform::ProductWebHost::setHostOverride(QString("www.vellumo.example:8443"));
    const std::vector<std::pair<const char*, QString>> links{
        {"doOpenHome:", "https://www.vellumo.example:8443/help?ref=app"},
        {"doOpenNewsletter:", "https://www.vellumo.example:8443/goto/newsletter?ref=app"},
        {"doOpenProductHunt:", "https://www.vellumo.example:8443/goto/producthunt?ref=app"},
        {"doOpenAlternativeTo:", "https://www.vellumo.example:8443/goto/alternative-to?ref=app"},
        {"doOpenTwitter:", "https://www.vellumo.example:8443/goto/twitter?ref=app"},
        {"doOpenLedgerly:", "https://www.vellumo.example:8443/goto/ledgerly?ref=app"},
        {"doOpenAppStore:", "https://www.vellumo.example:8443/goto/mas?ref=app"},
        {"doOpenMacUpdate:", "https://www.vellumo.example:8443/goto/macupdate?ref=app"},
    };
    for (const auto& [selector, address] : links) {
        SCOPED_TRACE(selector);
        // Emptied for each link, so the comparison with a list of one address fails both when
        // nothing opens and when the link opens twice.
        catcher.opened.clear();
        EXPECT_TRUE(perform(selector));
        EXPECT_EQ(catcher.opened, QStringList{address});
    }
    // The Mastodon profile is its own build setting.
    catcher.opened.clear();
    EXPECT_TRUE(perform("doOpenMastodon:"));
    const std::optional<QUrl> mastodon = vellumo::AppDelegate::linkAddress("doOpenMastodon:");
    // Both kinds of build pass: with an address exactly that one is opened, without one the
    // command is still answered but nothing is opened.
    EXPECT_EQ(catcher.opened, mastodon ? QStringList{mastodon->toString()} : QStringList{});
    if (mastodon) EXPECT_EQ(mastodon->scheme(), "https");

    // Without a host there is nowhere to go.
    platform::ProductWebHost::setHostOverride(QString());
    // Not emptied between the links this time, so a stray address from one of them stays in the
    // list and is printed with the failure.
    catcher.opened.clear();
    for (const auto& [selector, address] : links) EXPECT_TRUE(perform(selector));
    EXPECT_TRUE(catcher.opened.isEmpty()) << catcher.opened.join(' ').toStdString();
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(AppCommandsTest, EveryDocumentWindowGetsTheMenuBarOfTheSelectorTable) {
    // With true an untitled document exists as soon as the call returns; the tests that pass false
    // make their documents themselves.
    delegate->applicationWillFinishLaunching(true);
    ASSERT_EQ(documentCount(), 1u);
    platform::Window* window = windowOf(documents()->documents()[0]);
    ASSERT_TRUE(activate(window));
    QMenuBar* bar = window->menuBar();
    ASSERT_NE(itemOf(bar, "newDocument:"), nullptr);
    EXPECT_EQ(vellumo::MainMenu::install(window), bar);  // once per window

    for (const auto& menu : vellumo::MainMenu::menus()) {
        for (const auto& item : menu.items) {
            // A null selector would become an empty QString in itemOf and match whatever action
            // has no object name, so these entries are passed over.
            if (item.selector == nullptr) continue;
            SCOPED_TRACE(item.selector);
            QAction* action = itemOf(bar, item.selector);
            // Two separate questions: whether the selector has an address now, and whether it
            // belongs to the links at all. A link without an address must have no item; for the
            // other selectors in the table an item is required.
            const bool link = vellumo::AppDelegate::linkAddress(item.selector).has_value();
            const bool isLink = std::find(vellumo::AppDelegate::linkSelectors().begin(),
                                          vellumo::AppDelegate::linkSelectors().end(),
                                          item.selector) != vellumo::AppDelegate::linkSelectors().end();
            if (isLink && !link) {
                EXPECT_EQ(action, nullptr);  // no address in this build
                continue;
            }
            ASSERT_NE(action, nullptr);
            // The call returns the answer and also leaves it in the action, so it has to come
            // before isEnabled is read. The rule below works one way: no target means disabled,
            // but an item with a target may still be refused by its validation.
            const bool enabled = platform::ActionRouter::validateMenuItem(action, window);
            // Disabled while no responder of the window's chain answers it.
            if (platform::ActionRouter::targetForAction(item.selector, window) == nullptr) EXPECT_FALSE(enabled);
            EXPECT_EQ(action->isEnabled(), enabled);
        }
    }
    // The loop would accept a bar with every item disabled, so two items that must work are
    // checked by name.
    EXPECT_TRUE(platform::ActionRouter::validateMenuItem(itemOf(bar, "newDocument:"), window));
    EXPECT_TRUE(platform::ActionRouter::validateMenuItem(itemOf(bar, "terminate:"), window));
    // The support side's items are there, enabled once it answers them.
    for (const char* selector : {"doShowSupportForm:", "doOpenLogFile:"}) {
        QAction* action = itemOf(bar, selector);
        ASSERT_NE(action, nullptr);
        // Compared with what the delegate says of itself, so the check holds whether or not it
        // answers these two selectors.
        EXPECT_EQ(platform::ActionRouter::validateMenuItem(action, window), delegate->respondsToAction(selector));
    }
    // Both menus are looked up by object name. "Help" has to exist, because the second search runs
    // on the result of the first.
    EXPECT_EQ(bar->findChild<QMenu*>("Help")->findChild<QMenu*>("Debug"), nullptr);  // "Debug" is off
    // The store pages of the other platform have no item.
    EXPECT_EQ(itemOf(bar, "doOpenAppStore:"), nullptr);
    // The commands behind these two items are still answered, as the links test shows; just their
    // place in the menu is absent.
    EXPECT_EQ(itemOf(bar, "doOpenMacUpdate:"), nullptr);

    // The update items start hidden; the delegate's validation (above, now
    // that it answers the update commands) shows them.
    QAction* updates = itemOf(bar, "checkForUpdates:");
    ASSERT_NE(updates, nullptr);
    EXPECT_TRUE(updates->isVisible());
    // An action that belongs to no menu shows that the delegate's own validation makes it visible,
    // with no help from the bar or the router.
    QAction beta;
    beta.setVisible(false);
    EXPECT_TRUE(delegate->validateMenuItem({"checkForBetaUpdates:", &beta}));
    EXPECT_TRUE(beta.isVisible());

    // New documents get their own bar.
    EXPECT_TRUE(platform::ActionRouter::sendAction("newDocument:", nullptr, window));
    ASSERT_EQ(documentCount(), 2u);
    platform::Window* second = windowOf(documents()->documents()[1]);
    // The second window's bar may be filled on a later turn of the event loop, so the item is
    // waited for before the bars are compared.
    ASSERT_TRUE(spinUntil([&] { return itemOf(second->menuBar(), "newDocument:") != nullptr; }));
    EXPECT_NE(second->menuBar(), bar);
}

namespace {

// The desktop's notification service, on a connection of its own.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;

public slots:
    // The argument types make up the D-Bus signature of the method. If one were changed, the
    // notification centre's call would no longer match this slot.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap&, int) {
        summaries.push_back(summary);
        // The size is read after the push, so the first notification gets 70 + 1 = 71, the id that
        // the ActionInvoked signal below carries.
        return uint(70 + summaries.size());
    }
};

class AppNotifications : public AppDelegateTest {};

}  // namespace

// Under dbus-run-session (VELLUMO_REQUIRE_SESSION_BUS), against a fake service.
TEST_F(AppNotifications, AreShownWhileAWindowIsActiveAndOpenBringsTheWindowForward) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A service that already owns the name would receive the notifications in place of the fake
    // one. Where the variable promises a private bus this is a failure and not a skip, so a broken
    // setup cannot go unnoticed.
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(platform::UserNotificationCenter::kService)) {
        if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) FAIL() << "no private session bus";
        GTEST_SKIP() << "needs a private session bus without a notification service";
    }
    FakeNotificationService service;
    // A second connection has its own unique name on the bus, so calls and signals travel between
    // the centre and the fake as between two programs.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vellumo-test-app-notifications");
    // The object comes before the service name, so whoever sees the name appear also finds the
    // object.
    ASSERT_TRUE(fake.registerObject(platform::UserNotificationCenter::kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(platform::UserNotificationCenter::kService));

    delegate->applicationWillFinishLaunching(true);
    ASSERT_EQ(documentCount(), 1u);
    platform::Window* window = windowOf(documents()->documents()[0]);
    ASSERT_TRUE(activate(window));
    // activate waits for Qt's active window; that the delegate has noted the document is waited
    // for separately.
    ASSERT_TRUE(spinUntil([&] { return delegate->lastActiveDocument() == documents()->documents()[0]; }));
    EXPECT_TRUE(delegate->shouldPresentNotification());

    platform::UserNotification notification;
    notification.title = "Vellumo";
    notification.informativeText = "Squeezed by 40 %.";
    notification.actionButtonTitle = "Open";
    auto& centre = platform::UserNotificationCenter::defaultUserNotificationCenter();
    centre.deliverNotification(notification);
    // The fake lives on this thread, so its slot is run by the event loop being spun here.
    ASSERT_TRUE(spinUntil([&] { return service.summaries.size() == 1; }));
    // The fake has seen the call by now, but its reply may still be on the way. The signal must
    // not be sent before the centre knows the notification.
    ASSERT_TRUE(spinUntil([&] { return centre.pendingCount() >= 1; }));

    // Another window in front; "Open" brings the document's window back.
    platform::Window other;
    other.resize(300, 200);
    ASSERT_TRUE(activate(&other));
    QDBusMessage signal = QDBusMessage::createSignal(platform::UserNotificationCenter::kPath,
                                                     platform::UserNotificationCenter::kInterface, "ActionInvoked");
    // The id from the fake's first reply, then the key of the action, which is not the button's
    // title "Open".
    signal << uint(71) << QString("open");
    ASSERT_TRUE(fake.send(signal));
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window; }));

    // Taken down in the reverse order, name first, so a later test in this process does not find
    // the service still registered.
    fake.unregisterService(platform::UserNotificationCenter::kService);
    fake.unregisterObject(platform::UserNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus("vellumo-test-app-notifications");
}

#include "AppCommandsTest.moc"
