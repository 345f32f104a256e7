#pragma once

// Settings and windows shared by the preferences tests.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/preferences/ObserveFoldersTab.h"
#include "app/preferences/PreferencesTabs.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

namespace preferencestest {

inline platform::UserDefaults& shared() { return vellumo::UserDefaultsVellumo::shared(); }

// Every test starts from no stored preference and the built-in squeeze modes.
inline void resetSettings() {
    for (const char* key :
         {vellumokit::SqueezeMode, vellumokit::SqueezeModeDefinitions, vellumokit::VisionLanguage,
          vellumokit::ActionReplace, vellumokit::OCREngine, vellumo::ObserveFoldersTab::kObservedFolders}) {
        shared().removeObject(key);
    }
    shared().synchronize();
    vellumokit::setSqueezeModes(vellumokit::generateDefaultSqueezeModes());
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        vellumo::PreferencesTabs::setResizeAnimationMilliseconds(0);
    }
    void TearDown() override {
        resetSettings();
        vellumo::PreferencesTabs::setResizeAnimationMilliseconds(200);
    }
};

// Shows a widget's window and waits until it can take input.
inline bool showAndWait(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

}  // namespace preferencestest
