#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "fuzz/DocumentReadTarget.h"

// Every input the document fuzz target ever tripped over, and its seeds, read
// again the same way: the test passes when each is read without a crash or a hang.
TEST(FuzzReplay, CommittedCrashersAndSeedsReadCleanly) {
    int count = 0;
    for (const char* folder : {"fuzz-crashers", "fuzz-seeds"}) {
        const QDir dir(QString(VELLUMO_TEST_SOURCE_DIR) + "/fixtures/" + folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            SCOPED_TRACE(name.toStdString());
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            fuzztarget::readDocument(file.readAll());
            ++count;
        }
    }
    EXPECT_GE(count, 10);
}
