// The test main of the crash glue: the application object is a
// KeshApplication, as in the program, so that exceptions leaving event
// handlers take the real road. Private XDG folders as in every test program.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

#include "app/libs/app_crash/KeshApplication.h"

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        QByteArray path = (home.path() + "/" + variable).toUtf8();
        setenv(variable, path.constData(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vellumo::KeshApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
