// The desktop entry as the desktop reads it, and the install rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A status of -1 stands for a run without a usable exit code: program not found, time limit passed
// or a crash. A check against 0 therefore fails in these cases too.
struct ToolRun {
    int status = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return {};
    QProcess process;
    process.setProcessEnvironment(environment);
    // Error text lands in the same output as the normal text, so failure messages show it and the
    // install test can search it for CMake's complaint.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    // After 60 seconds the run counts as failed; the QProcess destructor then kills a program that
    // is still running.
    if (!process.waitForFinished(60000)) return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAll())};
}

}  // namespace

TEST(DesktopEntry, PassesTheValidator) {
    const ToolRun validation = run("desktop-file-validate", {VELLUMO_DESKTOP_ENTRY});
    ASSERT_EQ(validation.status, 0) << validation.output.toStdString();
    // The validator can print hints and still end with 0, so its output has to be empty as well.
    EXPECT_TRUE(validation.output.trimmed().isEmpty()) << validation.output.toStdString();

    QFile file(VELLUMO_DESKTOP_ENTRY);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    for (const char* line : {"Exec=vellumo %U", "TryExec=vellumo", "Icon=de.marrowin.Vellumo", "Exec=vellumo --service",
                             "Name=New Document from Clipboard"}) {
        // The added line break ties the match to the end of the line: "TryExec=vellumo" is not
        // satisfied by "TryExec=vellumo-ocr".
        EXPECT_TRUE(entry.contains(QString::fromLatin1(line) + "\n")) << line;
    }
    for (const char* type : {"application/pdf;", "image/png;", "image/jpeg;", "message/rfc822;", "x-scheme-handler/vellumo;"}) {
        EXPECT_TRUE(entry.contains(QLatin1String(type))) << type;
    }
}

TEST(DesktopEntry, NamesTheApplicationForItsSchemeOnceInstalled) {
    QTemporaryDir home;
    const QString applications = home.filePath("data/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(QFile::copy(VELLUMO_DESKTOP_ENTRY, applications + "/de.marrowin.Vellumo.desktop"));
    // gio finds the handlers of a type through the cache that this tool writes into the folder, so
    // it has to run after the copy and before the query.
    const ToolRun database = run("update-desktop-database", {applications});
    ASSERT_EQ(database.status, 0) << database.output.toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    // This folder is never created, so entries installed on the machine cannot answer in place of
    // the copied one.
    environment.insert("XDG_DATA_DIRS", home.filePath("none"));
    // TryExec: the entry counts only where its program is found.
    environment.insert("PATH", QFileInfo(VELLUMO_APP_PROGRAM).absolutePath() + ":" + environment.value("PATH"));
    const ToolRun mime = run("gio", {"mime", "x-scheme-handler/vellumo"}, environment);
    ASSERT_EQ(mime.status, 0) << mime.output.toStdString();
    EXPECT_TRUE(mime.output.contains("de.marrowin.Vellumo.desktop")) << mime.output.toStdString();
}

TEST(DesktopEntry, InstallRulesPlaceTheProgramsTheEntryAndTheIcon) {
    const QString cmake = QStandardPaths::findExecutable("cmake");
    ASSERT_FALSE(cmake.isEmpty());
    QTemporaryDir prefix;
    // The programs of the build tree, as far as they are built; the rest of
    // the rules copy files of the source tree.
    const ToolRun install = run("cmake", {"--install", VELLUMO_BUILD_ROOT, "--prefix", prefix.path(), "--component", "Unspecified"});
    // Only a program that has not been built skips the test; any other failure of the install
    // falls through to the assertion below.
    if (install.status != 0 && install.output.contains("file INSTALL cannot find")) {
        GTEST_SKIP() << "not every program is built: " << install.output.toStdString();
    }
    ASSERT_EQ(install.status, 0) << install.output.toStdString();
    for (const char* path : {"bin/vellumo", "bin/vellumo-squeeze", "bin/vellumo-ocr", "bin/vellumo-pdfa",
                             "share/applications/de.marrowin.Vellumo.desktop",
                             "share/icons/hicolor/scalable/apps/de.marrowin.Vellumo.svg"}) {
        EXPECT_TRUE(QFile::exists(prefix.filePath(path))) << path;
    }
    // Existence alone would not show a lost execute permission.
    EXPECT_TRUE(QFileInfo(prefix.filePath("bin/vellumo")).isExecutable());
}
