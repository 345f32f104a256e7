// Applications known by bundle identifier, as desktop entries.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/scan/DesktopApplication.h"
#include "support/EventLoop.h"

namespace {

// Writes an entry to the user's own applications folder, creating the folder if needed, and
// returns the full path. The file name is the identifier plus the suffix, and an entry left by an
// earlier run is overwritten.
QString writeEntry(const QString& identifier, const QByteArray& body) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + identifier + QStringLiteral(".desktop"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(body);
    return file.fileName();
}

// An Exec line and the arguments expected from it. Field codes such as %U and %f vanish, %%
// becomes a percent sign, and a quoted part stays one argument with its escaped quotes restored. A
// semicolon is an ordinary argument, as no shell is involved, and an empty line gives an empty
// list.
struct ExecCase {
    const char* exec;
    QStringList arguments;
};

class ExecLineTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecLineTest, ExecLinesSplitByTheDesktopEntryRules) {
    EXPECT_EQ(platform::DesktopApplication::execArguments(QString::fromUtf8(GetParam().exec)), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ExecLineTest,
    ::testing::Values(ExecCase{"scansnap-home %U", {"scansnap-home"}},
                      ExecCase{"\"/opt/Scan Snap/bin/home\" --start %f", {"/opt/Scan Snap/bin/home", "--start"}},
                      ExecCase{"app \"say \\\"hi\\\"\" 100%%", {"app", "say \"hi\"", "100%"}},
                      ExecCase{"app ; rm -rf ~", {"app", ";", "rm", "-rf", "~"}},
                      ExecCase{"", {}}));

TEST(DesktopApplicationTest, InstalledVisibleEntriesAreFoundAndStarted) {
    // The process id keeps test runs at the same time from seeing each other's marker.
    const QString marker = QDir::temp().filePath(QStringLiteral("vellumo-desktop-entry-%1").arg(QCoreApplication::applicationPid()));
    // A marker left from before would end the wait below without anything having been started.
    QFile::remove(marker);
    const QString path = writeEntry(QStringLiteral("org.example.Scanning"),
                                    "[Desktop Entry]\nType=Application\nName=Scanning\nExec=/usr/bin/touch \"" +
                                        marker.toUtf8() + "\" %U\n");
    // The desktop entry rules treat Hidden=true as if the entry were deleted, so it must not be
    // found although its file exists.
    writeEntry(QStringLiteral("org.example.Hidden"), "[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n");
    EXPECT_EQ(platform::DesktopApplication::pathForBundleIdentifier(QStringLiteral("org.example.Scanning")), path);
    EXPECT_FALSE(platform::DesktopApplication::pathForBundleIdentifier(QStringLiteral("org.example.Hidden")));
    EXPECT_FALSE(platform::DesktopApplication::pathForBundleIdentifier(QStringLiteral("org.example.Missing")));
    // An identifier is a plain name, so one with a path in it finds nothing.
    EXPECT_FALSE(platform::DesktopApplication::pathForBundleIdentifier(QStringLiteral("../org.example.Scanning")));
    ASSERT_TRUE(platform::DesktopApplication::open(path));
    // The program runs as a separate process, so its file may appear some time after open()
    // returns.
    EXPECT_TRUE(testsupport::spinUntil([&] { return QFile::exists(marker); }));
    QFile::remove(marker);
}

}  // namespace
