/*
 * Checks the settings store shared by the app group, the dump of a store to the log, and the
 * shared group folders. The first test lets eight threads ask for the store at once and compares
 * addresses. The dump tests each fill or leave empty a store of their own, then start a LogCapture
 * and compare the lines. The last test compares paths and the permissions on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "app/libs/extensions/AppSharedFolder.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/Paths.h"

using vellumo::UserDefaultsVellumo;

TEST(SharedSuite, IsOneObjectPerProcessForTheAppGroup) {
    std::vector<platform::UserDefaults*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector is not resized meanwhile, so no lock
    // is needed. The joins make the writes visible to the comparison below.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &UserDefaultsVellumo::shared(); });
    for (auto& thread : threads) thread.join();
    for (auto* defaults : seen) EXPECT_EQ(defaults, &UserDefaultsVellumo::shared());
    EXPECT_EQ(UserDefaultsVellumo::shared().domain(), "T4RV9KQ2LX.vellumo");
    EXPECT_EQ(UserDefaultsVellumo::shared().file(), platform::Paths::configHome() / "vellumo" / "T4RV9KQ2LX.vellumo.plist");
    EXPECT_NE(&UserDefaultsVellumo::shared(), &platform::UserDefaults::standardUserDefaults());
}

TEST(SharedSuite, DumpWritesElevenLinesInOrderWithRegisteredValues) {
    // A separate domain keeps these values out of the shared store and out of the empty store
    // tested below.
    platform::UserDefaults defaults("test.dump.values");
    // Registered defaults have to appear in the dump just like stored values: true is printed as
    // Optional(1), and zero as Optional(0) rather than nil.
    defaults.registerDefaults({{vellumokit::OCREngine, QVariant(qlonglong(0))},
                               {vellumokit::VisionBest, QVariant(true)},
                               {vellumokit::OCRLanguages, QVariant(QString("eng"))}});
    defaults.setInteger(vellumokit::AppUserDefaultsVersion, 2);
    defaults.setString(vellumokit::VisionLanguage, "en-US");
    // A stored false must be told apart from a missing value: this key gives Optional(0), while
    // SaveAsPDFLinearized, never set, gives nil.
    defaults.setBool(vellumokit::SaveAsPDFA, false);
    // A key outside the fixed list must add no line.
    defaults.setString("NotDumped", "x");

    testsupport::LogCapture capture;
    UserDefaultsVellumo::dump(defaults);
    // Comparing whole vectors pins the order as well as the text, including the two leading
    // spaces.
    EXPECT_EQ(capture.messages(vellumo::ZvLogLevel_info), (std::vector<std::string>{
                                                              "  AppUserDefaultsVersion = Optional(2)",
                                                              "  VisionLanguage = Optional(en-US)",
                                                              "  VisionBest = Optional(1)",
                                                              "  VisionLangCorrection = nil",
                                                              "  OCRLanguages = Optional(eng)",
                                                              "  OCREngine = Optional(0)",
                                                              "  SqueezeMode = nil",
                                                              "  InsertNewPagesOnTop = nil",
                                                              "  LimitPageSize = nil",
                                                              "  SaveAsPDFA = Optional(0)",
                                                              "  SaveAsPDFLinearized = nil",
                                                          }));
    EXPECT_EQ(capture.lines().size(), 11u);
}

TEST(SharedSuite, DumpOfAnEmptyStoreIsElevenNils) {
    platform::UserDefaults defaults("test.dump.empty");
    testsupport::LogCapture capture;
    UserDefaultsVellumo::dump(defaults);
    const auto lines = capture.messages(vellumo::ZvLogLevel_info);
    // This has to be an ASSERT, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(lines.size(), 11u);
    for (const auto& line : lines) EXPECT_TRUE(line.ends_with(" = nil")) << line;
    EXPECT_EQ(lines.front(), "  AppUserDefaultsVersion = nil");
    EXPECT_EQ(lines.back(), "  SaveAsPDFLinearized = nil");
}

TEST(SharedSuite, ContainersArePrivateFoldersOfTheirGroups) {
    const auto groups = platform::Paths::dataHome() / "vellumo" / "groups";
    EXPECT_EQ(vellumo::appSharedFolder(), groups / "T4RV9KQ2LX.vellumo");
    EXPECT_EQ(vellumo::appSharedFolderForCompany(), groups / "T4RV9KQ2LX.marrowin");
    // Equal addresses show that the function hands out a reference to one kept path instead of
    // building a new one for each call.
    EXPECT_EQ(&vellumo::appSharedFolder(), &vellumo::appSharedFolder());
    struct stat info {};
    // Nothing in this test creates the folder, so finding it on disk checks more than the path
    // text.
    ASSERT_EQ(::stat(vellumo::appSharedFolderForCompany().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
