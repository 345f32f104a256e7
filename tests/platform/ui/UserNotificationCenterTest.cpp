/*
 * Runs the notification center against a fake desktop service on the session bus and checks what
 * is sent, how clicks come back and what happens without a service. The fake sits on a second
 * connection, so calls and signals really pass through the bus, yet both ends live in the test's
 * thread; the event loop must therefore run before either sees the other's messages. The fixture
 * collects logged warnings, which tell a quiet success from a reported failure. Tests that
 * register the fake release its name, object and connection at their end.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PlatformLog.h"
#include "platform/ui/UserNotificationCenter.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"

namespace {

// Qt keeps connections by name, so this one is separate from QDBusConnection::sessionBus() and is
// closed by the same name.
const QString kFakeConnection = "vellumo-test-notifications";

// The desktop's notification service, on a connection of its own.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Filled by position in Notify(), so the members must stay in the order of its parameters.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    std::vector<Call> calls;

public slots:
    // The parameter types and their order form the D-Bus signature of the method; changing them
    // would make the call fail to match.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
        calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // A replacement keeps the id of the notification it replaces.
        return replacesId != 0 ? replacesId : static_cast<uint>(40 + calls.size());
    }
};

struct RecordingDelegate : platform::UserNotificationCenterDelegate {
    void didActivateNotification(const platform::UserNotification& notification,
                                 platform::UserNotificationActivation activation) override {
        // Keeps the identifier and the kind of click, in order of arrival, so a test can compare
        // both as a pair.
        activated.emplace_back(notification.identifier, activation);
    }
    std::vector<std::pair<QString, platform::UserNotificationActivation>> activated;
};

class UserNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is shared by the process and captures this fixture, so TearDown() has to remove
        // it. The lock allows messages to be logged from other threads while a test reads the
        // list.
        platform::setPlatformLogSink([this](std::uint8_t level, std::string_view, std::string_view, std::int64_t,
                                            std::string_view message) {
            std::lock_guard lock(mutex_);
            if (level == platform::kPlatformLogWarning) warnings_.emplace_back(message);
        });
    }
    void TearDown() override { platform::setPlatformLogSink(nullptr); }

    // Returns a copy made under the lock, so the caller can go through it while more warnings
    // arrive.
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

    // Under dbus-run-session (VELLUMO_REQUIRE_SESSION_BUS) the bus must be
    // there and free of a real notification service.
    static platform::UserNotification openNotification() {
        // The identifier stays unset here; tests that need to recognise or replace a notification
        // set their own.
        platform::UserNotification notification;
        notification.title = "Vellumo";
        notification.subtitle = "The content has been copied.";
        notification.informativeText = "3 words found.";
        notification.actionButtonTitle = "Open";
        return notification;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

}  // namespace

TEST_F(UserNotificationCenterTest, NotifyCarriesTheNotificationAndActivationsReachTheDelegate) {
    REQUIRE_PRIVATE_SESSION_BUS(platform::UserNotificationCenter::kService);
    FakeNotificationService service;
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
    ASSERT_TRUE(fake.isConnected());
    // The object is registered before the service name is claimed, so whoever finds the name also
    // finds the object. ExportAllSlots is what makes Notify() callable from the bus.
    ASSERT_TRUE(fake.registerObject(platform::UserNotificationCenter::kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(platform::UserNotificationCenter::kService));

    platform::UserNotificationCenter center;
    RecordingDelegate delegate;
    center.setDelegate(&delegate);
    platform::UserNotification first = openNotification();
    first.identifier = "first";
    center.deliverNotification(first);
    // Delivery does not wait for the service. Spinning lets the fake answer in this same thread
    // and the center take in the id it returned.
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.pendingCount() == 1; }));

    ASSERT_EQ(service.calls.size(), 1u);
    const auto& call = service.calls[0];
    EXPECT_EQ(call.appName, "Vellumo");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, "de.marrowin.Vellumo");
    EXPECT_EQ(call.summary, "Vellumo");
    // The subtitle and the text are joined by a line break. The second notification below has no
    // subtitle, and its body must then be the text alone, without an empty first line.
    EXPECT_EQ(call.body, "The content has been copied.\n3 words found.");
    // A flat list of keys and labels in turn: "default" stands for a click on the notification
    // itself, "open" for its button.
    EXPECT_EQ(call.actions, (QStringList{"default", "Open", "open", "Open"}));
    EXPECT_EQ(call.hints.value("suppress-sound"), QVariant(true));
    EXPECT_EQ(call.hints.value("desktop-entry"), QVariant("de.marrowin.Vellumo"));
    EXPECT_EQ(call.expireTimeout, -1);

    // A second notification brings its own handler; the delegate does not hear of it.
    std::vector<platform::UserNotificationActivation> handled;
    platform::UserNotification second = openNotification();
    second.subtitle.clear();
    second.handler = [&](const platform::UserNotification&, platform::UserNotificationActivation activation) {
        handled.push_back(activation);
    };
    center.deliverNotification(second);
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.pendingCount() == 2; }));
    EXPECT_EQ(service.calls[1].body, "3 words found.");

    // The id has to be a uint, since the argument types become the signal's signature. A failed
    // ASSERT ends this lambda and not the test.
    auto invoke = [&](uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(platform::UserNotificationCenter::kPath,
                                                         platform::UserNotificationCenter::kInterface, "ActionInvoked");
        signal << id << key;
        ASSERT_TRUE(fake.send(signal));
    };
    // 41 is the first notification, heard by the delegate, and 42 the second, heard by its
    // handler. The first is activated twice, so an activation alone must not make the center
    // forget it.
    invoke(41, "open");
    invoke(42, "default");
    invoke(41, "default");
    // Waits for both receivers together; the order is then checked within the delegate's list,
    // button first and contents second.
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.activated.size() == 2 && handled.size() == 1; }));
    EXPECT_EQ(delegate.activated[0],
              std::make_pair(QString("first"), platform::UserNotificationActivation::actionButtonClicked));
    EXPECT_EQ(delegate.activated[1],
              std::make_pair(QString("first"), platform::UserNotificationActivation::contentsClicked));
    EXPECT_EQ(handled[0], platform::UserNotificationActivation::contentsClicked);

    // Closed notifications are forgotten.
    QDBusMessage closed = QDBusMessage::createSignal(platform::UserNotificationCenter::kPath,
                                                     platform::UserNotificationCenter::kInterface, "NotificationClosed");
    // The casts keep both arguments unsigned on the bus; plain int literals would give the signal
    // another signature.
    closed << uint(41) << uint(2);
    ASSERT_TRUE(fake.send(closed));
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.pendingCount() == 1; }));
    EXPECT_TRUE(warnings().empty());

    // Frees the name for the next test that registers a fake, and removes the object before the
    // local service is destroyed.
    fake.unregisterService(platform::UserNotificationCenter::kService);
    fake.unregisterObject(platform::UserNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus(kFakeConnection);
}

// Without a service, or without a bus at all, one warning and nothing else:
// the caller is never held up.
TEST_F(UserNotificationCenterTest, WithoutAServiceOneWarningAndWorkGoesOn) {
    // Covers two situations with one test: no bus at all, or a bus on which nobody owns the
    // service name. The environment variable insists on the first, so a run meant to have no bus
    // can't pass with one.
    const bool bus = QDBusConnection::sessionBus().isConnected();
    if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_NO_SESSION_BUS")) {
        ASSERT_FALSE(bus);
    }
    if (bus) {
        REQUIRE_PRIVATE_SESSION_BUS(platform::UserNotificationCenter::kService);
    }
    platform::UserNotificationCenter center;
    // Three failed deliveries are needed to show that the warning is not repeated for each of
    // them.
    for (int i = 0; i < 3; ++i) center.deliverNotification(openNotification());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !warnings().empty(); }));
    // The first warning has ended the wait above; this extra time gives a second one the chance to
    // appear before the lines are counted.
    testsupport::spinFor(std::chrono::milliseconds(50));
    const auto lines = warnings();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("UserNotificationCenter: notifications cannot be shown"), std::string::npos) << lines[0];
    EXPECT_EQ(center.pendingCount(), 0u);
    // Nothing is left to wait for.
    EXPECT_TRUE(center.waitUntilDelivered(std::chrono::seconds(60)));
}

// A progress updated twice in quick succession, before the service has
// numbered the first: each update waits for the one it replaces, so all three
// share one notification on the screen; waiting ends with the last answer.
TEST_F(UserNotificationCenterTest, UpdatesReplaceTheEarlierNotificationInOrder) {
    REQUIRE_PRIVATE_SESSION_BUS(platform::UserNotificationCenter::kService);
    FakeNotificationService service;
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
    ASSERT_TRUE(fake.isConnected());
    ASSERT_TRUE(fake.registerObject(platform::UserNotificationCenter::kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(platform::UserNotificationCenter::kService));

    platform::UserNotificationCenter center;
    // Each step names the one before it, so "end" replaces "one", which had replaced "working".
    const struct {
        const char* identifier;
        const char* replaces;
        const char* text;
    } steps[] = {{"working", "", "Working on a.pdf"}, {"one", "working", "1 of 2 files done"}, {"end", "one", "Done"}};
    // The event loop does not run between the deliveries, so the later updates are handed over
    // before the fake can have answered the first.
    for (const auto& step : steps) {
        platform::UserNotification notification = openNotification();
        notification.identifier = step.identifier;
        notification.replacesIdentifier = step.replaces;
        notification.subtitle.clear();
        notification.informativeText = step.text;
        center.deliverNotification(notification);
    }
    ASSERT_TRUE(center.waitUntilDelivered(std::chrono::seconds(60)));
    ASSERT_EQ(service.calls.size(), 3u);
    // The first call replaces nothing and gets 40 + 1 = 41. The second passes 41 and gets it back,
    // so the third, which names the second, passes 41 as well.
    const uint expectedReplaces[] = {0, 41, 41};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(service.calls[i].body, steps[i].text);
        EXPECT_EQ(service.calls[i].replacesId, expectedReplaces[i]) << i;
    }
    // Three identifiers, but one notification on the screen, and that is what is counted.
    EXPECT_EQ(center.pendingCount(), 1u);

    // Once the user closed it, a replacement is a notification of its own.
    QDBusMessage closed = QDBusMessage::createSignal(platform::UserNotificationCenter::kPath,
                                                     platform::UserNotificationCenter::kInterface, "NotificationClosed");
    closed << uint(41) << uint(2);
    ASSERT_TRUE(fake.send(closed));
    ASSERT_TRUE(testsupport::spinUntil([&] { return center.pendingCount() == 0; }));
    platform::UserNotification after = openNotification();
    // "end" was the last name of the closed notification. Its id must be forgotten with it, so
    // this call carries 0 and not the old 41.
    after.replacesIdentifier = "end";
    center.deliverNotification(after);
    ASSERT_TRUE(center.waitUntilDelivered(std::chrono::seconds(60)));
    ASSERT_EQ(service.calls.size(), 4u);
    EXPECT_EQ(service.calls[3].replacesId, 0u);
    EXPECT_TRUE(warnings().empty());

    fake.unregisterService(platform::UserNotificationCenter::kService);
    fake.unregisterObject(platform::UserNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus(kFakeConnection);
}

// Needs no bus: the poster receives the notification in place of the service, and synchronously,
// as no event loop runs before the check.
TEST_F(UserNotificationCenterTest, APosterTakesTheNotificationsInstead) {
    std::vector<platform::UserNotification> posted;
    platform::UserNotificationCenter::setPoster([&](const platform::UserNotification& n) { posted.push_back(n); });
    platform::UserNotificationCenter center;
    center.deliverNotification(openNotification());
    // Reset before the first ASSERT, because a failing one would leave the test with a poster that
    // still refers to the destroyed list.
    platform::UserNotificationCenter::setPoster(nullptr);
    ASSERT_EQ(posted.size(), 1u);
    // openNotification() sets no identifier, so the center must have supplied one.
    EXPECT_FALSE(posted[0].identifier.isEmpty());
    EXPECT_EQ(posted[0].informativeText, "3 words found.");
    EXPECT_TRUE(warnings().empty());
}

#include "UserNotificationCenterTest.moc"
