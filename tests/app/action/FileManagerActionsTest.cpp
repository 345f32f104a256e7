/*
 * Checks how the three programs are entered into the menus of file managers: Nautilus scripts,
 * Nemo actions, KDE service menus and Thunar's uca.xml. The early tests look at merging and
 * quoting as text, and one test installs everything through vellumo-squeeze. The last test goes
 * further and starts what was installed, from a folder full of special characters, with small
 * scripts in place of the programs that record their arguments. Its helpers imitate the readers of
 * these files by undoing the layers of escaping in the order in which a file manager would.
 */
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "app/action/ActionPrograms.h"
#include "app/action/FileManagerActions.h"
#include "platform/core/Paths.h"

using namespace vellumo;

namespace {

// A user's file as it may be found before installing. The first action, its entity, and the
// comment belong to the user and must survive; the second has the unique-id of our squeeze action
// with an outdated path and must give way.
const char* kUserActions = R"(<?xml version="1.0" encoding="UTF-8"?>
<actions>
<!-- mine -->
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal &amp; Here</name>
	<unique-id>1390835749155622-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Example for a custom action</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<action>
	<name>Old Vellumo squeeze</name>
	<unique-id>de.marrowin.Vellumo.SqueezeAction</unique-id>
	<command>/old/place/vellumo-squeeze -- %F</command>
</action>
</actions>
)";

// Asks for the configuration folder at every call, so it follows the environment in force at that
// moment.
QString actionsFolder() {
    return QString::fromStdString((platform::Paths::configHome() / "Thunar").string());
}

}  // namespace

// Actions are matched by unique-id: ours replaces the old one with the same id, and everything
// else in the file is kept.
TEST(FileManagerActions, ThunarMergeKeepsTheUsersOwnActionsAndReplacesOurs) {
    QString error;
    // Programs are given in the order squeeze, OCR, PDF/A. This short template has a place mark
    // for the first alone, so the other two paths are mere fillers.
    const QByteArray ours = FileManagerActions::filled(
        QString::fromUtf8(R"(<actions><action><name>Squeeze with Vellumo</name>
<unique-id>de.marrowin.Vellumo.SqueezeAction</unique-id><command>@VELLUMO_SQUEEZE@ -- %F</command></action></actions>)"),
        {"/new place/vellumo-squeeze", "/o", "/p"}, FileManagerActions::shellQuoted).toUtf8();
    auto merged = FileManagerActions::mergeThunarActions(kUserActions, ours, &error);
    ASSERT_TRUE(merged) << error.toStdString();
    const QString text = QString::fromUtf8(*merged);
    EXPECT_TRUE(text.contains("<name>Open Terminal &amp; Here</name>")) << text.toStdString();
    EXPECT_TRUE(text.contains("exo-open --working-directory %f --launch TerminalEmulator"));
    EXPECT_TRUE(text.contains("<!-- mine -->"));
    // Exactly one means that the old entry was replaced; a merge that simply appended would give
    // two.
    EXPECT_EQ(text.count("de.marrowin.Vellumo.SqueezeAction"), 1);
    EXPECT_FALSE(text.contains("/old/place"));
    EXPECT_TRUE(text.contains("'/new place/vellumo-squeeze' -- %F"));
    // Merging again changes nothing.
    auto again = FileManagerActions::mergeThunarActions(*merged, ours, &error);
    ASSERT_TRUE(again);
    // Byte for byte equality, so repeated installing cannot make the file grow or drift.
    EXPECT_EQ(*again, *merged);
    // A file that is not Thunar's is refused, not overwritten.
    EXPECT_FALSE(FileManagerActions::mergeThunarActions("<actions><action>", ours, &error));
    EXPECT_FALSE(FileManagerActions::mergeThunarActions("<html></html>", ours, &error));
}

TEST(FileManagerActions, InstallingWritesEveryFileManagersFilesAndKeepsTheUsersThunarActions) {
    QDir().mkpath(actionsFolder());
    // Has to be there before the program runs, as the installation merges into the file it finds.
    actiontest::write(actionsFolder() + "/uca.xml", kUserActions);
    QTemporaryDir dir;
    const actiontest::Result run = actiontest::run("vellumo-squeeze", {"--install-file-manager-actions"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString data = QString::fromStdString(platform::Paths::dataHome().string());
    const QString bin = QStringLiteral(VELLUMO_BIN_DIR);
    struct Case {
        QString file;
        QString command;
        bool executable;
    };
    // uca.xml appears twice, once for our command and once for the user's, because both must be in
    // the same file after installing.
    const Case cases[] = {
        {data + "/nautilus/scripts/Squeeze with Vellumo", "exec '" + bin + "/vellumo-squeeze' -- \"$@\"", true},
        {data + "/nautilus/scripts/Recognise Text with Vellumo", "'" + bin + "/vellumo-ocr' -- ", true},
        {data + "/nautilus/scripts/Convert to PDF-A with Vellumo", "'" + bin + "/vellumo-pdfa' -- ", true},
        {data + "/kio/servicemenus/vellumo-actions.desktop", "Exec=\"" + bin + "/vellumo-ocr\" -- %F", true},
        {data + "/nemo/actions/vellumo-pdfa.nemo_action", "Exec='" + bin + "/vellumo-pdfa' -- %F", false},
        {actionsFolder() + "/uca.xml", "<command>'" + bin + "/vellumo-squeeze' -- %F</command>", false},
        {actionsFolder() + "/uca.xml", "exo-open --working-directory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_TRUE(run.out.contains(c.file)) << run.out.toStdString();
        const QString text = QString::fromUtf8(actiontest::read(c.file));
        EXPECT_TRUE(text.contains(c.command)) << text.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(c.file.toLocal8Bit().constData(), &info), 0);
        // True if any of the three execute bits is set, so the test does not depend on which
        // classes of users may run the file.
        EXPECT_EQ((info.st_mode & 0111) != 0, c.executable);
    }
    // The script really starts the program with the selected files.
    const QString script = data + "/nautilus/scripts/Squeeze with Vellumo";
    const actiontest::Result viaScript = [&] {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // The script puts "--" before its arguments, so the program must take "--version" for a
        // file name. The error about an unreadable file then proves that the argument arrived, and
        // arrived as a file.
        process.start(script, {"--version"});
        process.waitForFinished(60000);
        return actiontest::Result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
    }();
    EXPECT_TRUE(viaScript.err.contains("--version: cannot read the file")) << viaScript.err.toStdString();
}

TEST(FileManagerActions, ExecQuotingSurvivesAwkwardProgramPaths) {
    // Inside single quotes the shell has no escape, so the quote is closed, an escaped quote added
    // and the quoting opened again: it's becomes 'it'\''s'.
    EXPECT_EQ(FileManagerActions::shellQuoted("/a b/it's"), "'/a b/it'\\''s'");
    // Two layers meet here. The percent sign is doubled because it introduces field codes, and a
    // quote gets a backslash for the quoted argument, which is doubled again because the value of
    // a key file has backslash escapes of its own.
    EXPECT_EQ(FileManagerActions::desktopExecQuoted("/opt/100% \"v\"/p"), "\"/opt/100%% \\\\\"v\\\\\"/p\"");
}

TEST(FileManagerActions, ThunarFileParsesAndKeepsTheUsersActionWithAwkwardProgramPaths) {
    // Contains characters with a meaning in XML (& and <) and in the shell (spaces and both
    // quotes), so leaving out either kind of escaping would show.
    const QString folder = "/opt/R&D <tools> \"it's\"";
    const FileManagerActions::Programs programs{(folder + "/vellumo-squeeze").toStdString(),
                                                (folder + "/vellumo-ocr").toStdString(),
                                                (folder + "/vellumo-pdfa").toStdString()};
    // Uses the real template from the resources, so a mistake in that file is found here as well.
    QFile shipped(QStringLiteral(VELLUMO_TEST_SOURCE_DIR "/../resources/file-manager/thunar/uca-actions.xml"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray ours =
        FileManagerActions::filled(QString::fromUtf8(shipped.readAll()), programs, FileManagerActions::thunarCommandQuoted)
            .toUtf8();
    QString error;
    auto merged = FileManagerActions::mergeThunarActions(kUserActions, ours, &error);
    ASSERT_TRUE(merged) << error.toStdString();
    QXmlStreamReader reader(*merged);
    QStringList commands;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("command"))
            commands << reader.readElementText();
    }
    // The loop also ends when the parser meets an error, so without this check a broken file could
    // pass for a short one.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // readElementText() has already resolved the XML entities, so the comparison is with the plain
    // shell form of the command.
    EXPECT_TRUE(commands.contains(FileManagerActions::shellQuoted(folder + "/vellumo-ocr") + " -- %F"))
        << commands.join('\n').toStdString();
    EXPECT_TRUE(merged->contains("exo-open --working-directory"));

    // Our own template unreadable: the reason is reported, nothing is merged.
    auto broken = FileManagerActions::mergeThunarActions(kUserActions, "<actions><action>", &error);
    EXPECT_FALSE(broken);
    EXPECT_TRUE(error.startsWith("our actions: ")) << error.toStdString();
}

namespace {

// A stand-in for an action program: it writes the arguments it was started
// with, itself first, one a line, beside itself.
void writeRecordingProgram(const QString& path) {
    actiontest::write(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.args\"\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The arguments the stand-in recorded; it may start a moment after its
// launcher returned.
QStringList recordedArguments(const QString& program) {
    QFile file(program + ".args");
    // Looks up to 600 times at intervals of 50 ms, so it gives up after about 30 seconds, and the
    // empty list returned then fails the caller's comparison.
    for (int i = 0; i < 600 && !file.exists(); ++i) QThread::msleep(50);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    // Removed after reading, so that a later wait for the same program cannot take this record for
    // a new one.
    file.remove();
    // Without this, the final line break would make split() add an empty argument at the end.
    if (text.endsWith('\n')) text.chop(1);
    return text.split('\n');
}

// Returns the text after the first line that starts with the key and an equals sign, or an empty
// string if there is none. Groups are not considered, so a caller interested in a later group has
// to cut the text first.
QString lineValue(const QString& text, const QString& key) {
    for (const QString& line : text.split('\n')) {
        if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
    }
    return {};
}

// A command line as the file managers read it: field codes expanded in one
// pass (%% a percent sign, %F and %f the selected file), then split by the
// shell's rules, which the quoting of Exec values and Thunar's commands follows.
void launchCommandLine(const QString& command, const QString& file) {
    QString line;
    for (qsizetype i = 0; i < command.size(); ++i) {
        if (command[i] == '%' && i + 1 < command.size()) {
            // Advancing past the code keeps its character from being read again: "100%%F" becomes
            // "100%F", not "100" and the file. A code other than %, F and f is dropped.
            const QChar code = command[++i];
            if (code == '%') line += '%';
            if (code == 'F' || code == 'f') line += FileManagerActions::shellQuoted(file);
            continue;
        }
        line += command[i];
    }
    // Thunar itself hands the expanded command to /bin/sh -c: the test runs
    // it the same way, since what the shell makes of our quoting is the point.
    QProcess shell;
    shell.start("/bin/sh", {"-c", "exec " + line});
    ASSERT_TRUE(shell.waitForFinished(60000));
}

// The escapes of a key-file string value (Nemo's and the desktop files' Exec).
QString keyFileValue(const QString& raw) {
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const QChar next = raw[++i];
        // Two backslashes become one here, and any character without a meaning of its own stands
        // for itself. The sequence \\" therefore leaves \" for the shell to resolve.
        value += next == 's' ? QChar(' ') : next == 'n' ? QChar('\n') : next == 't' ? QChar('\t')
                 : next == 'r' ? QChar('\r') : next;
    }
    return value;
}

}  // namespace

// Installs for programs in a folder whose name is hard to quote, then starts one program through
// each file manager's file. What counts is the recorded argument list, exactly the program, "--"
// and the selected file, rather than the spelling of the quotes.
TEST(FileManagerActions, EveryFileManagersFileStartsTheRightProgramFromAnAwkwardPath) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A home of this test's own, given back afterwards.
    struct Environment {
        // The old values are read when the object is made, so it has to stand before the qputenv()
        // calls. Its destructor also runs when a failed ASSERT leaves the test early.
        QByteArray data = qgetenv("XDG_DATA_HOME"), config = qgetenv("XDG_CONFIG_HOME");
        ~Environment() {
            qputenv("XDG_DATA_HOME", data);
            qputenv("XDG_CONFIG_HOME", config);
        }
    } restore;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QDir().mkpath(home.path() + "/config/Thunar");
    actiontest::write(home.path() + "/config/Thunar/uca.xml", kUserActions);

    // The text %F and the pair %% are part of the folder's name here. If they were not escaped,
    // the selected file would be inserted into the program's path, and the backquotes and $x would
    // be expanded by the shell.
    const QString folder = home.path() + "/R&D <tools> \"it's\" 100%F %% \\ `$x`";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString squeeze = folder + "/vellumo-squeeze", ocr = folder + "/vellumo-ocr", pdfa = folder + "/vellumo-pdfa";
    for (const QString& program : {squeeze, ocr, pdfa}) writeRecordingProgram(program);
    const QString selected = home.path() + "/my scan.pdf";

    const auto report = FileManagerActions::install({squeeze.toStdString(), ocr.toStdString(), pdfa.toStdString()});
    // The message is evaluated when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    const QString data = home.path() + "/data";
    const QStringList expected = {"--", selected};

    // GNOME Files runs the script with the selected files.
    {
        const QString script = data + "/nautilus/scripts/Recognise Text with Vellumo";
        QProcess process;
        process.start(script, {selected});
        ASSERT_TRUE(process.waitForFinished(60000));
        // Each of the four file managers' blocks ends with this kind of comparison, and the path
        // recorded first shows which program was started.
        EXPECT_EQ(recordedArguments(ocr), QStringList({ocr}) + expected);
    }
    // Nemo.
    {
        const QString text = QString::fromUtf8(actiontest::read(data + "/nemo/actions/vellumo-pdfa.nemo_action"));
        // Key-file escapes are undone first, and the field codes and the shell's quoting after
        // that. The other order would treat backslashes meant for the file format as the shell's.
        launchCommandLine(keyFileValue(lineValue(text, "Exec")), selected);
        EXPECT_EQ(recordedArguments(pdfa), QStringList({pdfa}) + expected) << text.toStdString();
    }
    // Dolphin: a valid desktop file whose actions start their programs. A
    // service menu is of KDE's type "Service", whose keys the validator
    // knows only for applications; nothing else may be wrong.
    {
        const QString menu = data + "/kio/servicemenus/vellumo-actions.desktop";
        QProcess validate;
        validate.start("desktop-file-validate", {menu});
        ASSERT_TRUE(validate.waitForFinished(60000));
        const QString complaints = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
        QStringList errors;
        for (const QString& line : complaints.split('\n')) {
            if (line.contains("error:") && !line.contains("but the type is \"Service\"")) errors << line;
        }
        EXPECT_TRUE(errors.isEmpty()) << complaints.toStdString();
        const QString text = QString::fromUtf8(actiontest::read(menu));
        // The menu holds several actions with an Exec line each, so the text is cut at the squeeze
        // group and the first match below belongs to it.
        const QString squeezeExec = text.mid(text.indexOf("[Desktop Action vellumoSqueeze]"));
        launchCommandLine(keyFileValue(lineValue(squeezeExec, "Exec")), selected);
        EXPECT_EQ(recordedArguments(squeeze), QStringList({squeeze}) + expected) << text.toStdString();
    }
    // Thunar: the file parses, the user's action stays, ours starts the program.
    {
        const QByteArray uca = actiontest::read(home.path() + "/config/Thunar/uca.xml");
        QXmlStreamReader reader(uca);
        QStringList commands;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("command"))
                commands << reader.readElementText();
        }
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_TRUE(commands.contains("exo-open --working-directory %f --launch TerminalEmulator"));
        // The user's own command and our three make four; the old squeeze entry of the user's file
        // must not be counted as a fifth. The user's action comes first, so index 2 is the OCR
        // program.
        ASSERT_EQ(commands.size(), 4) << uca.toStdString();
        // The XML reader has already decoded the value, so no key-file step is needed here.
        launchCommandLine(commands[2], selected);
        EXPECT_EQ(recordedArguments(ocr), QStringList({ocr}) + expected) << commands[2].toStdString();
    }
}
