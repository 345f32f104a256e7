#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/action/ActionPrograms.h"
#include "app/action/FileManagerActions.h"
#include "platform/core/Paths.h"

using namespace vellumo;

namespace {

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

QString actionsFolder() {
    return QString::fromStdString((platform::Paths::configHome() / "Thunar").string());
}

}  // namespace

TEST(FileManagerActions, ThunarMergeKeepsTheUsersOwnActionsAndReplacesOurs) {
    QString error;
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
    EXPECT_EQ(text.count("de.marrowin.Vellumo.SqueezeAction"), 1);
    EXPECT_FALSE(text.contains("/old/place"));
    EXPECT_TRUE(text.contains("'/new place/vellumo-squeeze' -- %F"));
    // Merging again changes nothing.
    auto again = FileManagerActions::mergeThunarActions(*merged, ours, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *merged);
    // A file that is not Thunar's is refused, not overwritten.
    EXPECT_FALSE(FileManagerActions::mergeThunarActions("<actions><action>", ours, &error));
    EXPECT_FALSE(FileManagerActions::mergeThunarActions("<html></html>", ours, &error));
}

TEST(FileManagerActions, InstallingWritesEveryFileManagersFilesAndKeepsTheUsersThunarActions) {
    QDir().mkpath(actionsFolder());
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
        EXPECT_EQ((info.st_mode & 0111) != 0, c.executable);
    }
    // The script really starts the program with the selected files.
    const QString script = data + "/nautilus/scripts/Squeeze with Vellumo";
    const actiontest::Result viaScript = [&] {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(script, {"--version"});
        process.waitForFinished(60000);
        return actiontest::Result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
    }();
    EXPECT_TRUE(viaScript.err.contains("--version: cannot read the file")) << viaScript.err.toStdString();
}

TEST(FileManagerActions, ExecQuotingSurvivesAwkwardProgramPaths) {
    EXPECT_EQ(FileManagerActions::shellQuoted("/a b/it's"), "'/a b/it'\\''s'");
    EXPECT_EQ(FileManagerActions::desktopExecQuoted("/opt/100% \"v\"/p"), "\"/opt/100%% \\\\\"v\\\\\"/p\"");
}

TEST(FileManagerActions, ThunarFileParsesAndKeepsTheUsersActionWithAwkwardProgramPaths) {
    const QString folder = "/opt/R&D <tools> \"it's\"";
    const FileManagerActions::Programs programs{(folder + "/vellumo-squeeze").toStdString(),
                                                (folder + "/vellumo-ocr").toStdString(),
                                                (folder + "/vellumo-pdfa").toStdString()};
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
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(commands.contains(FileManagerActions::shellQuoted(folder + "/vellumo-ocr") + " -- %F"))
        << commands.join('\n').toStdString();
    EXPECT_TRUE(merged->contains("exo-open --working-directory"));

    // Our own template unreadable: the reason is reported, nothing is merged.
    auto broken = FileManagerActions::mergeThunarActions(kUserActions, "<actions><action>", &error);
    EXPECT_FALSE(broken);
    EXPECT_TRUE(error.startsWith("our actions: ")) << error.toStdString();
}
