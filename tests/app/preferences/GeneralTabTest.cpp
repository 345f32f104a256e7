/*
 * Checks where the general tab's controls store their values: the debug switch in the standard
 * defaults, the others in the shared settings. It also covers the rule that tells a beta from a
 * release, since that decides whether the debug switch is visible. The stores outlive a single
 * test, so the fixture removes the keys it touched.
 */
#include <QCheckBox>
#include <QComboBox>

#include "PreferencesFixture.h"
#include "app/libs/app/Updater.h"
#include "app/preferences/GeneralTab.h"

using namespace preferencestest;
using vellumo::GeneralTab;
using vellumo::Updater;

namespace {

class GeneralTabTest : public PreferencesTest {
protected:
    // The keys are removed while the fixture is still set up; the base class cleans up last.
    void TearDown() override {
        platform::UserDefaults::standardUserDefaults().removeObject(Updater::kBetaKey);
        platform::UserDefaults::standardUserDefaults().removeObject("Debug");
        for (const char* key : {vellumokit::InsertNewPagesOnTop, vellumokit::LimitPageSize, vellumokit::SidebarVisible,
                                vellumokit::ScreenshotOrderOut, vellumokit::SaveAsPDFA, vellumokit::SaveAsPDFLinearized}) {
            shared().removeObject(key);
        }
        PreferencesTest::TearDown();
    }
};

}  // namespace

TEST(UpdaterBetaTest, ABetaHasALowerCaseBInItsVersionOrBetaSwitchedOn) {
    // A store under its own name keeps the beta key of this table away from the standard defaults.
    platform::UserDefaults standard("de.marrowin.Vellumo.beta-test");
    struct Case {
        const char* version;
        bool beta;
        bool expected;
    };
    // Either condition is enough. The letter counts wherever it stands, so "3.0b2" and a bare "b"
    // are betas, while "3.0B2" is not; "1.0" becomes one through the switch.
    const Case cases[] = {{"1.0", false, false}, {"3.0b2", false, true}, {"3.0B2", false, false},
                          {"1.0", true, true},   {"", false, false},     {"b", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        if (c.beta) {
            standard.setBool(Updater::kBetaKey, true);
        } else {
            // Removing the key clears what an earlier case may have set and also tests the state
            // in which it was never written.
            standard.removeObject(Updater::kBetaKey);
        }
        EXPECT_EQ(Updater::updaterIsBeta(c.version, standard), c.expected);
    }
}

TEST_F(GeneralTabTest, TheDebugSwitchIsShownOnlyToABetaAndWritesTheStandardDefaults) {
    platform::UserDefaults& standard = platform::UserDefaults::standardUserDefaults();
    {
        // This build's version "1.0" is no beta by itself.
        GeneralTab tab;
        QWidget* view = tab.view();
        EXPECT_FALSE(tab.debugSettingsView()->isVisibleTo(view));
    }
    standard.setBool(Updater::kBetaKey, true);
    // A second tab is built after the key is set, so the test does not ask an existing tab to
    // follow the change.
    GeneralTab tab;
    QWidget* view = tab.view();
    ASSERT_TRUE(tab.debugSettingsView()->isVisibleTo(view));
    tab.view()->findChild<QCheckBox*>("Debug")->click();
    EXPECT_TRUE(standard.boolForKey("Debug"));
    // The shared settings must have no entry at all, not even false, since the switch belongs to
    // the standard defaults.
    EXPECT_FALSE(shared().objectForKey("Debug").isValid());
}

TEST_F(GeneralTabTest, ItsControlsWriteTheSharedSettings) {
    GeneralTab tab;
    tab.view();
    // Each box is found by an object name spelled like its setting, so renaming one in the tab
    // yields a null pointer here.
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {tab.view()->findChild<QCheckBox*>("InsertNewPagesOnTop"), vellumokit::InsertNewPagesOnTop},
        {tab.view()->findChild<QCheckBox*>("SidebarVisible"), vellumokit::SidebarVisible},
        {tab.view()->findChild<QCheckBox*>("ScreenshotOrderOut"), vellumokit::ScreenshotOrderOut},
        {tab.view()->findChild<QCheckBox*>("SaveAsPDFA"), vellumokit::SaveAsPDFA},
        {tab.view()->findChild<QCheckBox*>("SaveAsPDFLinearized"), vellumokit::SaveAsPDFLinearized},
    };
    for (const auto& [box, key] : boxes) {
        SCOPED_TRACE(key);
        // The starting value is read, not assumed, so the check holds for settings that begin on
        // as well as off. From false, the click stores true and the write below brings the box
        // back to unticked.
        const bool before = shared().boolForKey(key);
        box->click();
        EXPECT_EQ(shared().boolForKey(key), !before);
        // A change elsewhere shows at once.
        shared().setBool(key, before);
        EXPECT_EQ(box->isChecked(), before);
    }
    ASSERT_EQ(tab.view()->findChild<QComboBox*>("LimitPageSize")->count(), 3);
    // The popup's index is itself the stored number; with three entries, 2 is the last.
    tab.view()->findChild<QComboBox*>("LimitPageSize")->setCurrentIndex(2);
    EXPECT_EQ(shared().integerForKey(vellumokit::LimitPageSize), 2);
}
