// Revealing the log files, against a fake file manager on a private session
// bus (see CMakeLists.txt: the test runs under dbus-run-session there).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

#include "SupportDelegateFixture.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"

namespace {

const QString kService = "org.freedesktop.FileManager1";
const QString kFakeConnection = "vellumo-test-file-manager";

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;
public slots:
    // ExportAllSlots makes this slot callable over the bus. Each call appends one list, so the
    // size of shown counts the calls and an entry holds the URIs of one call.
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using LogFileTest = supportdelegate::Fixture;

}  // namespace

TEST_F(LogFileTest, RevealsTheCurrentLogWithTheExtensionLogsCopiedOnce) {
    REQUIRE_PRIVATE_SESSION_BUS(kService);
    FakeFileManager fileManager;
    // A connection with its own name makes the fake a separate peer on the bus, apart from the
    // shared sessionBus() connection.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
    ASSERT_TRUE(fake.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(kService));

    const std::filesystem::path copy = current.parent_path() / extensionLog.filename();
    // The copy has to be absent at first, or finding it later would not prove that the action made
    // it.
    ASSERT_FALSE(std::filesystem::exists(copy));
    ASSERT_TRUE(platform::ActionRouter::sendAction("doOpenLogFile:", nullptr));
    // The bus call is delivered through the event loop, so the test has to spin until it arrives.
    ASSERT_TRUE(testsupport::spinUntil([&] { return fileManager.shown.size() == 1; }));
    // The list holds the current log alone, though the extension log now lies beside it.
    EXPECT_EQ(fileManager.shown[0],
              QStringList{QUrl::fromLocalFile(QString::fromStdString(current.string())).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(contents(copy), "an extension's line\n");

    // A newer extension log does not replace the copy already there.
    write(extensionLog, "newer lines\n");
    delegate.doOpenLogFile(nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return fileManager.shown.size() == 2; }));
    EXPECT_EQ(contents(copy), "an extension's line\n");

    fake.unregisterService(kService);
    fake.unregisterObject("/org/freedesktop/FileManager1");
    // Qt keeps a named connection open until it is disconnected by name; the end of the local
    // variable does not close it.
    QDBusConnection::disconnectFromBus(kFakeConnection);
}

#include "KeshAppDelegateLogFileTest.moc"
