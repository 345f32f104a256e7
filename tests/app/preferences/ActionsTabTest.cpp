/*
 * Checks the actions tab against the file system and against the command-line programs. The
 * installing tests point the data and configuration folders at a temporary place, start the
 * installation, and compare the tab's report with the files found there. The squeeze tests start
 * from a setting instead: they change it in a tab, wait until a second reader finds it in the
 * shared file, then run vellumo-squeeze and inspect the PDF it leaves. The order matters in both
 * groups: the private folders and program paths are set before installing, and the setting has to
 * be in the file before the program starts.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalSpy>

#include "PreferencesFixture.h"
#include "app/action/ActionPrograms.h"
#include "app/preferences/ActionsTab.h"
#include "app/preferences/FlatButton.h"
#include "app/preferences/SqueezeModesModel.h"
#include "app/preferences/SqueezeTab.h"
#include "kits/vellumokit/ScanFixture.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

using namespace preferencestest;
using vellumo::ActionsTab;
using vellumo::FileManagerActions;

namespace {

FileManagerActions::Programs programsIn(const QString& folder) {
    return {(folder + "/vellumo-squeeze").toStdString(), (folder + "/vellumo-ocr").toStdString(),
            (folder + "/vellumo-pdfa").toStdString()};
}

// Every file under a folder.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    // Hidden files are included, so a leftover dot file would also break the check that nothing
    // was installed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    // Directory iteration has no fixed order; sorting keeps failure messages comparable between
    // runs.
    files.sort();
    return files;
}

// Private data and configuration folders for one test.
struct PrivateHome {
    // The folder has to stay the first member: members are initialised in declaration order, and
    // both variables take their path from it. Destruction runs backwards, so the overrides end
    // before the folder is deleted.
    QTemporaryDir dir;
    testsupport::ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() + "/data").toStdString()};
    testsupport::ScopedEnvironment config{"XDG_CONFIG_HOME", (dir.path() + "/config").toStdString()};
};

// The value another process reads from the suite's file.
QVariant valueInFile(const char* key) {
    // A new reader is built for each call, so a caller that polls does not keep asking an object
    // made before the change.
    platform::UserDefaults reader(vellumo::UserDefaultsVellumo::kAppGroup);
    return reader.objectForKey(key);
}

class ActionsTabTest : public PreferencesTest {};

}  // namespace

TEST_F(ActionsTabTest, TheButtonInstallsTheFileManagersFilesAndListsThem) {
    PrivateHome home;
    ActionsTab tab;
    tab.setPrograms(programsIn(VELLUMO_BIN_DIR));
    tab.view();
    QSignalSpy clicked(tab.installButton(), &QAbstractButton::clicked);
    tab.installButton()->click();
    ASSERT_EQ(clicked.count(), 1);
    const QStringList written = filesUnder(home.dir.path());
    // With an empty list the loop over the written files below would pass without checking
    // anything.
    ASSERT_FALSE(written.isEmpty());
    const QString all = written.join('\n');
    // One path fragment for each supported file manager. Searching the joined list leaves the rest
    // of each path open.
    for (const char* place : {"/nautilus/scripts/", "/kio/servicemenus/", "/nemo/actions/", "/Thunar/uca.xml"}) {
        EXPECT_TRUE(all.contains(place)) << place << "\n" << all.toStdString();
    }
    const QStringList lines = tab.reportLines();
    // This goes from disk to report: a written file without its line fails, while further lines in
    // the report do not.
    for (const QString& file : written) {
        EXPECT_TRUE(lines.contains("Installed: " + file)) << file.toStdString() << "\n"
                                                           << lines.join('\n').toStdString();
    }
    // Visibility is asked relative to the tab's view, so the check works although no window is
    // shown.
    EXPECT_TRUE(tab.view()->findChild<QListWidget*>("reportList")->isVisibleTo(tab.view()));
    // The files call the programs beside them.
    EXPECT_TRUE(actiontest::read(home.dir.path() + "/config/Thunar/uca.xml").contains(VELLUMO_BIN_DIR "/vellumo-ocr"));
}

TEST_F(ActionsTabTest, WithAProgramMissingNothingIsInstalledAndTheTabSaysWhich) {
    PrivateHome home;
    QTemporaryDir bin;
    // Two of the three programs are linked into the folder, so the OCR path from programsIn names
    // a file that does not exist.
    for (const char* name : {"vellumo-squeeze", "vellumo-pdfa"}) {
        ASSERT_TRUE(QFile::link(QStringLiteral(VELLUMO_BIN_DIR "/") + name, bin.filePath(name)));
    }
    ActionsTab tab;
    tab.setPrograms(programsIn(bin.path()));
    tab.view();
    // Sent by selector instead of a click. The report below shows that this command runs the
    // installation.
    EXPECT_TRUE(tab.tryToPerform("doOpenPrivacySettings:", nullptr));
    EXPECT_TRUE(filesUnder(home.dir.path()).isEmpty());
    const QString report = tab.reportLines().join('\n');
    EXPECT_TRUE(report.contains("Nothing was installed.")) << report.toStdString();
    EXPECT_TRUE(report.contains(bin.filePath("vellumo-ocr"))) << report.toStdString();
    // The program that was found must not be named, or the user could not tell which one is
    // missing.
    EXPECT_FALSE(report.contains("vellumo-squeeze")) << report.toStdString();
}

TEST_F(ActionsTabTest, InstallErrorsAreListedAndLogged) {
    PrivateHome home;
    // A Thunar action file that is no such file is kept and reported.
    const QString thunar = home.dir.path() + "/config/Thunar/uca.xml";
    // The fresh configuration folder is still empty, so Thunar's own folder has to be made before
    // the file can go into it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(thunar).absolutePath()));
    actiontest::write(thunar, "<actions><action>unfinished");
    testsupport::LogCapture log;
    ActionsTab tab;
    tab.setPrograms(programsIn(VELLUMO_BIN_DIR));
    tab.view();
    tab.installButton()->click();
    const QStringList lines = tab.reportLines();
    // The pattern is anchored at the start, so a line that merely mentions an error further on
    // does not count.
    const auto errors = lines.filter(QRegularExpression("^Error: .*uca\\.xml"));
    EXPECT_EQ(errors.size(), 1) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("The actions are installed."));
    EXPECT_EQ(actiontest::read(thunar), QByteArray("<actions><action>unfinished"));
    const auto warnings = log.messages(vellumo::ZvLogLevel_warning);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [](const std::string& line) { return line.find("uca.xml") != std::string::npos; }));
}

TEST_F(ActionsTabTest, TickingReplaceMakesTheNextSqueezeReplaceItsScanInPlace) {
    actiontest::PrivateRuntimeFolder runtime;
    ActionsTab tab;
    tab.view();
    QCheckBox* replace = tab.view()->findChild<QCheckBox*>("ActionReplace");
    // The box has to start unticked, because the click flips it: from a ticked box it would store
    // false and the wait below would time out.
    ASSERT_FALSE(replace->isChecked());
    // The squeeze program is a separate process and sees the setting through the file, so the test
    // may not start it before the new value can be read there.
    replace->click();
    // The store writes the file by itself, without a synchronize.
    ASSERT_TRUE(testsupport::spinUntil([] { return valueInFile(vellumokit::ActionReplace) == QVariant(true); }));

    QTemporaryDir dir;
    const QByteArray scanned = actiontest::scan();
    const QString input = dir.filePath("Scan.pdf");
    actiontest::write(input, scanned);
    const actiontest::Result run = actiontest::run("vellumo-squeeze", {input}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The whole set of names is compared, so a second output file beside the scan would fail.
    EXPECT_EQ(actiontest::names(dir.path()), (std::set<QString>{"Scan.pdf"}));
    // The same name with fewer bytes shows that the scan itself was rewritten and not just left
    // alone.
    EXPECT_LT(actiontest::read(input).size(), scanned.size());
}

TEST_F(ActionsTabTest, ANew72DpiModeChosenInTheSqueezePopupSqueezesAt72Dpi) {
    actiontest::PrivateRuntimeFolder runtime;
    QWidget host;
    vellumo::SqueezeTab tab;
    tab.view()->setParent(&host);
    ASSERT_TRUE(showAndWait(&host));
    tab.doAdd(nullptr);
    // The new mode is expected at the end in three places: the last row of the model, the back of
    // squeezeModes() and the last entry of the popup.
    const int row = tab.model()->rowCount() - 1;
    ASSERT_TRUE(tab.model()->setData(tab.model()->index(row, vellumo::SqueezeModesModel::dpi), 72));
    const std::string id = vellumokit::squeezeModes().back().id;
    QComboBox* popup = tab.defaultModeButton();
    popup->setCurrentIndex(popup->count() - 1);
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return valueInFile(vellumokit::SqueezeMode) == QVariant(QString::fromStdString(id)); }));

    QTemporaryDir dir;
    actiontest::write(dir.filePath("Scan.pdf"), actiontest::scan());
    const actiontest::Result run = actiontest::run("vellumo-squeeze", {"Scan.pdf"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Replacing is not switched on here, so the result is looked for in a second file with .min in
    // its name.
    const auto images = fixtures::listImages(dir.filePath("Scan.min.pdf"));
    ASSERT_EQ(images.size(), 1u);
    // Pixel counts are whole numbers, so the resolution seldom comes out exact; 70 to 74 is
    // accepted.
    EXPECT_NEAR(images[0].xppi, 72, 2);
}
