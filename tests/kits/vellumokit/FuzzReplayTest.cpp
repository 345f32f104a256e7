#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "fuzz/ActionTargets.h"
#include "fuzz/DocumentReadTarget.h"

// Every input a fuzz target ever tripped over, and the seeds, run again
// through every target: the test passes when each goes through without a
// crash or a hang.
TEST(FuzzReplay, CommittedCrashersAndSeedsReadCleanly) {
    int count = 0;
    for (const char* folder : {"fuzz-crashers", "fuzz-seeds"}) {
        const QDir dir(QString(VELLUMO_TEST_SOURCE_DIR) + "/fixtures/" + folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            SCOPED_TRACE(name.toStdString());
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            fuzztarget::readDocument(bytes);
            fuzztarget::squeezeDocument(bytes);
            fuzztarget::addTextLayers(bytes);
            fuzztarget::convertWithoutGhostscript(bytes);
            ++count;
        }
    }
    EXPECT_GE(count, 10);
}
