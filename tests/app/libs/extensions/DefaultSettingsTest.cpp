/*
 * Checks how start-up fills the settings: values move once from the standard defaults into the
 * shared suite, controlled by a stored version number, and the remaining defaults are only
 * registered. A restart is imitated by making new objects under the same name, so what was not
 * synchronised to disk or gets registered again is told apart from what was stored. The squeeze
 * modes are different, being process-wide state that set-up loads from the suite. The tests for
 * the engine choice and debug mode read settings of the same kind.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <map>
#include <memory>
#include <sys/utsname.h>
#include <thread>

#include "support/LogCapture.h"
#include "app/libs/extensions/DebugMode.h"
#include "app/libs/extensions/EngineChoice.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/MainQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/core/SystemFacts.h"
#include "support/EventLoop.h"

using platform::UserDefaults;
using vellumo::UserDefaultsVellumo;
using namespace vellumokit;

namespace {

// One start of the application: fresh objects on the same files, so
// registrations are gone and only stored values remain, as after a restart.
struct Start {
    // Both files derive from one name, so a later Start with that name reads what an earlier one
    // synchronised, while another name begins empty.
    explicit Start(const std::string& name) : shared(name + ".shared"), standard(name + ".standard") {}
    UserDefaults shared;
    UserDefaults standard;
};

// Reads the file itself, past the object's own memory, to prove that a value has reached the disk.
// A file that is missing or cannot be parsed counts as empty.
QVariantMap storedOnDisk(const UserDefaults& defaults) {
    QFile file(QString::fromStdString(defaults.file().string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return platform::PropertyList::parse(file.readAll()).value_or(QVariantMap());
}

// Compares with the defaults' own notion of equality, so the tests judge values as the code under
// test does.
bool sameMap(const QVariantMap& a, const QVariantMap& b) { return UserDefaults::sameValue(QVariant(a), QVariant(b)); }

std::string describe(const QVariantMap& map) {
    std::string text;
    for (auto it = map.begin(); it != map.end(); ++it) {
        text += it.key().toStdString() + "=" + UserDefaultsVellumo::describe(it.value()) + " ";
    }
    return text;
}

// Gives each test its own settings files and the kit's standard squeeze modes. Those modes live
// outside the settings objects, so a test that changes them would otherwise affect the next.
class DefaultSettings : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The counter separates tests within one process and the process id separates processes
        // running side by side, so a test does not pick up another's files.
        name_ = "test.setup." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        setSqueezeModes(generateDefaultSqueezeModes());
    }
    void TearDown() override { setSqueezeModes(generateDefaultSqueezeModes()); }
    std::string name_;
};

const std::vector<ZedodAZASqueezeMode> kCustomModes{{"tiny", "Tiny", 50, 30}, {"fine", "Fine", 600, 95}};

}  // namespace

TEST_F(DefaultSettings, FirstStartStoresExactlyTheMovedValues) {
    Start start(name_);
    testsupport::LogCapture capture;
    auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);

    // Nothing was stored in standard, so these come from its registrations or from the result of
    // reading a missing number, 0. Keys without any value, such as VisionLanguage, are left out
    // instead of being stored empty.
    const QVariantMap expected{{AppUserDefaultsVersion, QVariant(qlonglong(2))},
                               {SidebarVisible, QVariant(true)},
                               {VisionBest, QVariant(true)},
                               {VisionLangCorrection, QVariant(false)},
                               {OCREngine, QVariant(qlonglong(0))},
                               {OCRLanguages, QVariant(QString("eng"))},
                               {ScreenshotOrderOut, QVariant(false)}};
    // The persistent domain holds stored values only, so a registered default that was stored by
    // mistake would show up here as an extra key.
    EXPECT_TRUE(sameMap(start.shared.persistentDomain(), expected)) << describe(start.shared.persistentDomain());
    // Synchronised at once, not only later by itself.
    EXPECT_TRUE(sameMap(storedOnDisk(start.shared), expected)) << describe(storedOnDisk(start.shared));
    // Standard only got registrations.
    EXPECT_TRUE(start.standard.persistentDomain().isEmpty());
    EXPECT_EQ(start.standard.stringForKey(OCRLanguages), "eng");
    // Registered in the suite, not stored.
    EXPECT_EQ(start.shared.objectForKey(LimitPageSize), QVariant(qlonglong(0)));
    // The stored engine 0 wins over the processor's default.
    EXPECT_FALSE(vellumo::useVisionOCR(start.shared, true));
    EXPECT_EQ(squeezeModes(), generateDefaultSqueezeModes());

    const auto info = capture.messages(vellumo::ZvLogLevel_info);
    // An exact count, so a key added to or dropped from the logged list shows here; the lines
    // below are samples at fixed places.
    ASSERT_EQ(info.size(), 13u);
    EXPECT_EQ(info[0], "Setup user defaults");
    EXPECT_EQ(info[1], "Setup user defaults (after updates)");
    EXPECT_EQ(info[2], "  AppUserDefaultsVersion = Optional(2)");
    EXPECT_EQ(info[7], "  OCREngine = Optional(0)");
    EXPECT_EQ(info[10], "  LimitPageSize = Optional(0)");
    EXPECT_TRUE(capture.messages(vellumo::ZvLogLevel_warning).empty());
}

TEST_F(DefaultSettings, SecondStartDoesNotMoveAgain) {
    {
        Start first(name_);
        UserDefaultsVellumo::setupDefaults(first.shared, first.standard);
    }
    {
        // Changes standard after the move, as something still writing there would. Each value
        // differs from what the first start stored, so a second move could not go unnoticed.
        Start between(name_);
        between.standard.setBool(SidebarVisible, false);
        between.standard.setString(VisionLanguage, "de-DE");
        between.standard.setInteger(OCREngine, 1);
        // The next Start reads from disk, so without this the changes would be lost with the
        // object and the test would prove nothing.
        ASSERT_TRUE(between.standard.synchronize());
    }
    Start second(name_);
    auto token = UserDefaultsVellumo::setupDefaults(second.shared, second.standard);
    // Still the first start's true, not the false now in standard: with version 2 stored, nothing
    // is moved over.
    EXPECT_TRUE(second.shared.boolForKey(SidebarVisible));
    EXPECT_FALSE(second.shared.stringForKey(VisionLanguage));
    EXPECT_EQ(second.shared.integerForKey(OCREngine), 0);
    EXPECT_EQ(second.shared.integerForKey(AppUserDefaultsVersion), 2);
}

TEST_F(DefaultSettings, StoredVersionOneMovesAgainAndOverwrites) {
    {
        Start before(name_);
        // A stored version below 2 makes set-up move the values again, even though the suite
        // already has its own.
        before.shared.setInteger(AppUserDefaultsVersion, 1);
        // Each shared value is chosen to differ from what standard will deliver, so the
        // overwriting can be seen key by key.
        before.shared.setBool(SidebarVisible, true);
        before.shared.setInteger(OCREngine, 1);
        before.shared.setString(OCRLanguages, "deu");
        before.shared.setBool(ScreenshotOrderOut, false);
        before.standard.setBool(SidebarVisible, false);
        before.standard.setString(VisionLanguage, "fr-FR");
        before.standard.setBool(ScreenshotOrderOut, true);
        before.standard.setString(SqueezeMode, "tiny");
        // The definitions move as encoded data, so the test writes them with the kit's encoder, in
        // the form that set-up reads.
        before.standard.setData(SqueezeModeDefinitions, QByteArray::fromStdString(encodeSqueezeModes(kCustomModes)));
        ASSERT_TRUE(before.shared.synchronize());
        ASSERT_TRUE(before.standard.synchronize());
    }
    Start start(name_);
    auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);
    EXPECT_EQ(start.shared.integerForKey(AppUserDefaultsVersion), 2);
    EXPECT_FALSE(start.shared.boolForKey(SidebarVisible));
    EXPECT_EQ(start.shared.stringForKey(VisionLanguage), "fr-FR");
    EXPECT_EQ(start.shared.objectForKey(OCREngine), QVariant(qlonglong(0)));  // missing in standard: 0
    EXPECT_EQ(start.shared.stringForKey(OCRLanguages), "eng");              // standard's registered value
    EXPECT_TRUE(start.shared.boolForKey(ScreenshotOrderOut));
    EXPECT_EQ(start.shared.stringForKey(SqueezeMode), "tiny");
    // The process held the kit's modes until now, so this also shows the order in set-up: the
    // definitions are moved first and loaded from the suite afterwards.
    EXPECT_EQ(squeezeModes(), kCustomModes);
    // Nothing is removed from standard.
    EXPECT_EQ(start.standard.stringForKey(VisionLanguage), "fr-FR");
}

TEST_F(DefaultSettings, StandardGetsTheSharedLanguagesRegistered) {
    {
        Start before(name_);
        // Version 2 keeps the move out of the way; otherwise standard's languages would overwrite
        // the value stored below.
        before.shared.setInteger(AppUserDefaultsVersion, 2);
        before.shared.setString(OCRLanguages, "eng+deu");
        ASSERT_TRUE(before.shared.synchronize());
    }
    Start start(name_);
    auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);
    // Here the value travels the other way, from the suite to standard, and as a registration, so
    // standard's file stays empty.
    EXPECT_EQ(start.standard.stringForKey(OCRLanguages), "eng+deu");
    EXPECT_TRUE(start.standard.persistentDomain().isEmpty());
}

TEST(EngineChoice, OCREngineTable) {
    struct Row {
        const char* name;
        QVariant stored;      // invalid: none stored
        QVariant registered;  // invalid: none registered
        bool appleSilicon;
        bool vision;
    };
    // The rows show three rules. The number 1, stored or only registered, selects Vision on either
    // processor. Any other number tried selects the other engine, even on arm. A missing value or
    // a text leaves the choice to the processor, and the text "1" is not converted into a number.
    const Row rows[] = {
        {"stored 1", QVariant(qlonglong(1)), {}, false, true},
        {"stored 1 over registered 0", QVariant(qlonglong(1)), QVariant(qlonglong(0)), false, true},
        {"stored 0 on arm", QVariant(qlonglong(0)), {}, true, false},
        {"stored 2", QVariant(qlonglong(2)), {}, true, false},
        {"stored -1", QVariant(qlonglong(-1)), {}, true, false},
        {"registered 1 only", {}, QVariant(qlonglong(1)), false, true},
        {"none, arm", {}, {}, true, true},
        {"none, other processor", {}, {}, false, false},
        {"text, arm", QVariant(QString("1")), {}, true, true},
        {"text, other processor", QVariant(QString("1")), {}, false, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A suite for each row, so a value stored or registered for one row cannot reach the next.
        UserDefaults suite("test.engine." + std::to_string(::getpid()) + "." + std::to_string(index++));
        if (row.registered.isValid()) suite.registerDefaults({{OCREngine, row.registered}});
        if (row.stored.isValid()) suite.setObject(OCREngine, row.stored);
        EXPECT_EQ(vellumo::useVisionOCR(suite, row.appleSilicon), row.vision);
    }
}

TEST(EngineChoice, AppleSiliconIsTheArm64Processor) {
    utsname name {};
    ASSERT_EQ(::uname(&name), 0);
    // Compared with the processor this test runs on, so it holds on each machine; the two fixed
    // names below cover both answers everywhere.
    EXPECT_EQ(vellumo::isAppleSilicon(), platform::SystemFacts::isArm64Machine(name.machine));
    EXPECT_TRUE(platform::SystemFacts::isArm64Machine("aarch64"));
    EXPECT_FALSE(platform::SystemFacts::isArm64Machine("x86_64"));
}

TEST_F(DefaultSettings, DefinitionsThatAreNotAListOfModesKeepTheKitsModes) {
    // These include text that is no JSON at all and valid JSON of the wrong shape, an object and a
    // number, since parsing alone does not make a list of modes.
    for (const char* text : {"not json at all", "{\"id\": \"web\"}", "42", ""}) {
        SCOPED_TRACE(text);
        // Called again for a new name in each round, so a round does not start from the files of
        // the one before.
        SetUp();
        {
            Start before(name_);
            before.shared.setInteger(AppUserDefaultsVersion, 2);
            before.shared.setData(SqueezeModeDefinitions, QByteArray(text));
            ASSERT_TRUE(before.shared.synchronize());
        }
        // Neither the kit's default modes nor anything stored, so finding them afterwards proves
        // that the failed read left the current modes alone and did not reset them.
        setSqueezeModes(kCustomModes);
        Start start(name_);
        testsupport::LogCapture capture;
        auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);
        const auto warnings = capture.messages(vellumo::ZvLogLevel_warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with("Squeeze mode read error: ")) << warnings[0];
        // Longer than the bare prefix, so the message also gives the reason for the failure.
        EXPECT_GT(warnings[0].size(), std::string("Squeeze mode read error: ").size());
        EXPECT_EQ(squeezeModes(), kCustomModes);
        // Start-up went on to its last steps.
        EXPECT_EQ(start.standard.stringForKey(OCRLanguages), "eng");
    }
}

TEST_F(DefaultSettings, ModesOutOfRangeAreDroppedOneByOne) {
    {
        Start before(name_);
        before.shared.setInteger(AppUserDefaultsVersion, 2);
        // Two entries are good and two are not: "huge" has a dpi of 99999 and "b" a quality of 0.
        // The bad ones stand between and before good ones, so stopping at the first error would
        // lose "c".
        before.shared.setData(SqueezeModeDefinitions,
                              R"([{"id":"a","title":"A","dpi":100,"quality":50},
                                  {"id":"huge","title":"Huge","dpi":99999,"quality":50},
                                  {"id":"b","title":"B","dpi":200,"quality":0},
                                  {"id":"c","title":"C","dpi":300,"quality":80}])");
        ASSERT_TRUE(before.shared.synchronize());
    }
    Start start(name_);
    testsupport::LogCapture capture;
    auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);
    const auto warnings = capture.messages(vellumo::ZvLogLevel_warning);
    // One warning for each dropped mode, in list order, and each gives the mode's id.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("huge"), std::string::npos);
    // Looks for the id with its quotes, because a bare b could turn up inside any word of the
    // message.
    EXPECT_NE(warnings[1].find("\"b\""), std::string::npos);
    const auto modes = squeezeModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].id, "a");
    EXPECT_EQ(modes[1].id, "c");
}

TEST_F(DefaultSettings, LanguageNotificationIsMirroredOnTheMainQueue) {
    Start start(name_);
    auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);
    std::atomic<bool> changedOnMain{false};
    std::atomic<int> changes{0};
    // Observed only after set-up, so the changes made by set-up itself are not counted.
    start.shared.observe(OCRLanguages, [&](const std::string&) {
        changedOnMain = platform::MainQueue::isMainThread();
        ++changes;
    });

    // Posted from another thread, it is handled on the main queue.
    std::thread poster([] {
        platform::Notification notification;
        notification.name = UserDefaultsVellumo::kOCRDidUpdateLanguages;
        notification.objectValue = QString("deu+eng");
        platform::NotificationCenter::defaultCenter().post(notification);
    });
    poster.join();
    // The post may return before the value is written, as the handling waits for the main queue;
    // only spinning on this thread lets it run.
    ASSERT_TRUE(testsupport::spinUntil([&] { return start.shared.stringForKey(OCRLanguages) == "deu+eng"; }));
    EXPECT_TRUE(changedOnMain);

    // Without an object the stored value goes and the registered one reads again.
    platform::NotificationCenter::defaultCenter().post(UserDefaultsVellumo::kOCRDidUpdateLanguages);
    // One change for the new value and one for its removal. The count is awaited because the
    // second post, too, may be handled later.
    ASSERT_TRUE(testsupport::spinUntil([&] { return changes == 2; }));
    // The value is really removed rather than overwritten with "eng", which reading the key alone
    // could not tell.
    EXPECT_FALSE(start.shared.persistentDomain().contains(OCRLanguages));
    EXPECT_EQ(start.shared.stringForKey(OCRLanguages), "eng");
}

TEST_F(DefaultSettings, StoredSqueezeModesAreLoadedAtTheNextStart) {
    {
        Start start(name_);
        auto token = UserDefaultsVellumo::setupDefaults(start.shared, start.standard);
        UserDefaultsVellumo::storeSqueezeModes(kCustomModes, start.shared);
        // Synchronised at once.
        EXPECT_EQ(storedOnDisk(start.shared).value(SqueezeModeDefinitions).toByteArray().toStdString(),
                  encodeSqueezeModes(kCustomModes));
    }
    // Storing writes the definitions for later and leaves the modes in use as they were, so the
    // kit's modes still apply until the next set-up.
    EXPECT_EQ(squeezeModes(), generateDefaultSqueezeModes());
    Start next(name_);
    auto token = UserDefaultsVellumo::setupDefaults(next.shared, next.standard);
    EXPECT_EQ(squeezeModes(), kCustomModes);
}

TEST_F(DefaultSettings, SqueezeModesThatCannotBeEncodedStoreNothing) {
    Start start(name_);
    // Stores good definitions first, so the failing call has something that it could damage.
    UserDefaultsVellumo::storeSqueezeModes(kCustomModes, start.shared);
    const auto before = start.shared.dataForKey(SqueezeModeDefinitions);
    ASSERT_TRUE(before);
    testsupport::LogCapture capture;
    // The byte ff does not occur in valid UTF-8, so the title cannot be encoded as JSON. The space
    // after it also ends the hex escape in the literal.
    UserDefaultsVellumo::storeSqueezeModes({{"bad", "Bad \xff title", 100, 50}}, start.shared);
    const auto warnings = capture.messages(vellumo::ZvLogLevel_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Squeeze mode write error: ")) << warnings[0];
    // A failed encoding leaves the earlier definitions as they were, neither cleared nor cut
    // short.
    EXPECT_EQ(start.shared.dataForKey(SqueezeModeDefinitions), before);
}

TEST(DefaultSettingsProcess, SetupDefaultsWorksOnTheProcessWideObjects) {
    UserDefaultsVellumo::setupDefaults();
    EXPECT_EQ(UserDefaultsVellumo::shared().integerForKey(AppUserDefaultsVersion), 2);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey(OCRLanguages), "eng");
    // The form without arguments must agree with the one that takes the suite and the processor,
    // so the table above applies to it as well.
    EXPECT_EQ(vellumo::useVisionOCR(), vellumo::useVisionOCR(UserDefaultsVellumo::shared(), vellumo::isAppleSilicon()));
    EXPECT_FALSE(vellumo::useVisionOCR());  // 0 was moved in and stored
}

TEST(DebugMode, IsReadOnceFromTheStandardDefaults) {
    // Has to be set before the first call in the process, because the answer is kept from then on;
    // the later change to false no longer counts.
    platform::UserDefaults::standardUserDefaults().setBool("Debug", true);
    EXPECT_TRUE(vellumo::isDebugMode());
    platform::UserDefaults::standardUserDefaults().setBool("Debug", false);
    EXPECT_TRUE(vellumo::isDebugMode());
}
