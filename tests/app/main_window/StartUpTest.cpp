// Start-up of the real program, one child process per case, read from its
// log and settings files.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "AppProcess.h"

namespace {

using testsupport::AppHome;

// Gives -1 for a text that is missing, which the comparisons of positions rely on.
qsizetype lineIndex(const QString& log, const QString& text) { return log.indexOf(text); }

// Makes the missing parent folders first, and reports success only if the number of bytes written
// matches; a failed write gives -1.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

TEST(StartUp, StepsRunInOrderAndMakeTheInstallationIdentifier) {
    AppHome home;
    testsupport::runInstanceOnce(home);
    const QString log = home.log();
    const qsizetype defaults = lineIndex(log, "| Setup user defaults");
    const qsizetype started = lineIndex(log, "Vellumo app started");
    const qsizetype migration = lineIndex(log, "| Tesseract migration");
    const qsizetype launched = lineIndex(log, "| Did launch Vellumo");
    const qsizetype finished = lineIndex(log, "| Did finish launching");
    // Only the first position is checked against 0. Each later one has to be greater than the one
    // before, so a missing line, at -1, fails its comparison too.
    ASSERT_GE(defaults, 0) << log.toStdString();
    EXPECT_LT(defaults, started);
    EXPECT_LT(started, migration);
    EXPECT_LT(migration, launched);
    EXPECT_LT(launched, finished);

    // No recognition data to copy: one line, and the copy counts as done.
    EXPECT_EQ(log.count("Tesseract migration"), 1);
    EXPECT_FALSE(log.contains("Tesseract copy from"));
    // The mark is set even though there was nothing to copy.
    EXPECT_EQ(home.settingsValue("de.marrowin.Vellumo", "TesseractMigration1"), "<true/>");

    const QString identifier = home.settingsValue("T4RV9KQ2LX.vellumo", "AuthClientId");
    // The identifier is 32 upper-case hexadecimal digits without separators.
    EXPECT_TRUE(QRegularExpression("^<string>[0-9A-F]{32}</string>$").match(identifier).hasMatch()) << identifier.toStdString();

    // The next start keeps it.
    testsupport::runInstanceOnce(home);
    EXPECT_EQ(home.settingsValue("T4RV9KQ2LX.vellumo", "AuthClientId"), identifier);
}

TEST(StartUp, AnEmptyInstallationIdentifierIsKept) {
    AppHome home;
    // The key is present but its value is empty. The program has to tell this from a missing key,
    // for which it would make a new identifier.
    ASSERT_TRUE(writeFile(home.path("config/vellumo/T4RV9KQ2LX.vellumo.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\"><dict><key>AuthClientId</key><string></string></dict></plist>\n"));
    testsupport::runInstanceOnce(home);
    const QString value = home.settingsValue("T4RV9KQ2LX.vellumo", "AuthClientId");
    // An empty string may be written back in either form. A missing key would give an empty result
    // here, which matches neither.
    EXPECT_TRUE(value == "<string/>" || value == "<string></string>") << value.toStdString();
}

TEST(StartUp, RecognitionDataIsCopiedOnceIntoTheCompanyContainer) {
    AppHome home;
    const QByteArray model = "a language model";
    // Has to be in place before the first start, since the migration is marked as done from then
    // on.
    ASSERT_TRUE(writeFile(home.path("data/vellumo/tessdata/deu.traineddata"), model));
    testsupport::runInstanceOnce(home);

    const QString log = home.log();
    const qsizetype migration = lineIndex(log, "| Tesseract migration");
    // Both folders are logged as file addresses. If the line is missing or names another folder,
    // the position is -1 and the comparison with the migration line fails.
    const qsizetype copy = lineIndex(log, "| Tesseract copy from file://" + home.path("data/vellumo/tessdata") + " to file://" +
                                              home.path("data/vellumo/groups/T4RV9KQ2LX.marrowin/tessdata"));
    ASSERT_GE(migration, 0) << log.toStdString();
    EXPECT_GT(copy, migration) << log.toStdString();
    QFile copied(home.path("data/vellumo/groups/T4RV9KQ2LX.marrowin/tessdata/deu.traineddata"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), model);
    EXPECT_EQ(home.settingsValue("de.marrowin.Vellumo", "TesseractMigration1"), "<true/>");

    // Done once: the next start says nothing of it.
    testsupport::runInstanceOnce(home);
    // The first run did log such lines, so this also relies on the log holding only the latest
    // start.
    EXPECT_FALSE(home.log().contains("Tesseract")) << home.log().toStdString();
}

TEST(StartUp, AFailedCopyIsMarkedDoneAndKeepsItsSource) {
    AppHome home;
    ASSERT_TRUE(writeFile(home.path("data/vellumo/tessdata/eng.traineddata"), "model"));
    // A file where the company container's folder would be: nothing can go there.
    ASSERT_TRUE(writeFile(home.path("data/vellumo/groups/T4RV9KQ2LX.marrowin"), "in the way"));
    testsupport::runInstanceOnce(home);

    const QString log = home.log();
    EXPECT_TRUE(log.contains("| Tesseract copy from")) << log.toStdString();
    EXPECT_TRUE(log.contains(" W ") && log.contains("Tesseract copy failed")) << log.toStdString();
    // A failed copy sets the same mark as a successful one.
    EXPECT_EQ(home.settingsValue("de.marrowin.Vellumo", "TesseractMigration1"), "<true/>");
    // The recognition data has to survive the failure, since no copy of it exists elsewhere.
    EXPECT_TRUE(QFile::exists(home.path("data/vellumo/tessdata/eng.traineddata")));
}
