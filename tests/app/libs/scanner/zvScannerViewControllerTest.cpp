// The scanner view: defaults, the device list, panels and ScanSnap.
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "ScannerTestFixture.h"
#include "platform/core/UserDefaults.h"
#include "platform/scan/CameraDeviceView.h"
#include "platform/ui/Workspace.h"

namespace {

using scannertest::ScannerWindowTest;

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Creates the user's application folder when it does not exist yet, since the path is returned by
// Qt whether or not it is there.
QString applicationsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(folder);
    return folder;
}

// A desktop entry whose program leaves a marker file when started.
QString installApplication(const QString& identifier, const QString& marker) {
    // The identifier becomes the file name, and that is how the view finds the application.
    QFile file(applicationsFolder() + QLatin1Char('/') + identifier + QStringLiteral(".desktop"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The marker path is quoted, as Exec would otherwise split a path with spaces into several
    // arguments.
    file.write(("[Desktop Entry]\nType=Application\nName=ScanSnap\nExec=/usr/bin/touch \"" + marker + "\"\n").toUtf8());
    return file.fileName();
}

// Removing an entry that is not there merely fails, so this can run after every case, whatever it
// installed.
void uninstallApplications() {
    for (const char* id : {"com.fujitsu.pfu.ScanSnapHome", "jp.co.pfu.ScanSnap.V10L10"}) {
        QFile::remove(applicationsFolder() + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral(".desktop"));
    }
}

// Adds to the window fixture the means to see which panel is showing, and clears away what these
// cases leave outside the window.
class ScannerViewTest : public ScannerWindowTest {
protected:
    // The installed entries, the file type default, the URL opener and the help host belong to the
    // user folder or the process, not to the window. Left in place, they would carry over into the
    // next case.
    void TearDown() override {
        ScannerWindowTest::TearDown();
        uninstallApplications();
        defaults().removeObject("ScannerShowFileType");
        platform::Workspace::setUrlOpener(nullptr);
        vellumo::zvScannerViewController::setScanSnapHelpHostForTesting(std::nullopt);
    }
    // isHidden tells whether the panel itself was hidden, whatever the state of its parents;
    // isVisible would also be false while the window is not on screen.
    bool shown(QWidget* panel) { return !panel->isHidden(); }
    // The order is scanner, camera, default, ScanSnap, and the expected lists below rely on it:
    // {false, false, false, true} means that only the ScanSnap panel shows.
    std::vector<bool> panels() {
        return {shown(view().scannerView()), shown(view().cameraView()), shown(view().defaultView()),
                shown(view().scanSnapView())};
    }
    int scanSnapRows() {
        int rows = 0;
        for (const QVariant& entry : view().arrayController()->arrangedObjects()) {
            if (vellumo::zvScannerViewController::isScanSnapEntry(entry)) ++rows;
        }
        return rows;
    }
};

TEST_F(ScannerViewTest, TheFirstStartWritesTheScanDefaultsAndLaterStartsOnlyTheCameraOnes) {
    // ScannerSetup3 is the mark that the first start has been made. Without it the scan defaults
    // are written, so it is removed together with the values to be checked.
    for (const char* key : {"ScannerSetup3", "IK_ScanResolution", "IK_ScannerDocumentType", "IK_Camera_selectedTag"}) {
        defaults().removeObject(key);
    }
    // The defaults are set up once per process; clearing that mark lets one test process play
    // several starts of the application.
    vellumo::zvScannerViewController::resetDefaultsSetUpForTesting();
    openWindow();
    EXPECT_TRUE(defaults().boolForKey("ScannerSetup3"));
    EXPECT_EQ(defaults().integerForKey("IK_ScanResolution"), 300);
    EXPECT_EQ(defaults().integerForKey("IK_ScanBitDepth"), 8);
    EXPECT_EQ(defaults().integerForKey("IK_ScannerDocumentType"), 1);
    EXPECT_EQ(defaults().integerForKey("IK_Camera_selectedTag"), 1000);

    // A later start: the user's resolution stays, the camera values come back.
    defaults().setInteger("IK_ScanResolution", 600);
    defaults().setInteger("IK_Camera_selectedTag", 5);
    vellumo::zvScannerViewController::resetDefaultsSetUpForTesting();
    vellumo::zvScannerViewController another;
    // Asking for the view loads it, and loading is what sets up the defaults; constructing the
    // controller is not relied on for that.
    another.view();
    EXPECT_EQ(defaults().integerForKey("IK_ScanResolution"), 600);
    EXPECT_EQ(defaults().integerForKey("IK_Camera_selectedTag"), 1000);

    // A second view in the same process writes nothing.
    defaults().setInteger("IK_Camera_selectedTag", 7);
    // The mark is not cleared this time, so the 7 stays where the start before put 1000 back.
    vellumo::zvScannerViewController third;
    third.view();
    EXPECT_EQ(defaults().integerForKey("IK_Camera_selectedTag"), 7);
}

struct ScanSnapCase {
    const char* name;
    bool home;
    bool v10;
};

class ScanSnapTest : public ScannerViewTest, public ::testing::WithParamInterface<ScanSnapCase> {};

TEST_P(ScanSnapTest, AnInstalledScanSnapApplicationAddsOneEntryWithItsPanel) {
    QDir temp(QDir::tempPath());
    // The process number in the name keeps test runs that go on side by side from seeing each
    // other's markers.
    const QString homeMarker = temp.filePath(QStringLiteral("vellumo-scansnap-home-%1").arg(QCoreApplication::applicationPid()));
    const QString v10Marker = temp.filePath(QStringLiteral("vellumo-scansnap-v10-%1").arg(QCoreApplication::applicationPid()));
    // A marker left by an earlier run with the same process number would pass for a start of the
    // application.
    QFile::remove(homeMarker);
    QFile::remove(v10Marker);
    // Installed before the window opens, because the entry is expected in the list as soon as the
    // window is shown.
    if (GetParam().home) installApplication(QStringLiteral("com.fujitsu.pfu.ScanSnapHome"), homeMarker);
    if (GetParam().v10) installApplication(QStringLiteral("jp.co.pfu.ScanSnap.V10L10"), v10Marker);
    openWindow();
    const bool any = GetParam().home || GetParam().v10;
    // Both applications together still give a single entry.
    ASSERT_EQ(scanSnapRows(), any ? 1 : 0);
    if (!any) return;
    // The ScanSnap entry stands first, before the devices.
    view().arrayController()->setSelectionIndex(0);
    EXPECT_EQ(panels(), (std::vector<bool>{false, false, false, true}));
    // Goes by the name of the action, as the panel's button would, so the link from name to
    // handler is tested too.
    view().tryToPerform("doOpenScanSnapApp:", nullptr);
    // With both installed the Home application wins. The check after the wait then also shows that
    // the V10 one was not started besides it.
    const QString& expected = GetParam().home ? homeMarker : v10Marker;
    EXPECT_TRUE(testsupport::spinUntil([&] { return QFile::exists(expected); }));
    EXPECT_EQ(QFile::exists(v10Marker), !GetParam().home);
    QFile::remove(homeMarker);
    QFile::remove(v10Marker);
}

INSTANTIATE_TEST_SUITE_P(Installs, ScanSnapTest,
                         ::testing::Values(ScanSnapCase{"None", false, false}, ScanSnapCase{"Home", true, false},
                                           ScanSnapCase{"V10", false, true}, ScanSnapCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerViewTest, ShowingAgainKeepsScanSnapAndReplacesTheDevices) {
    installApplication(QStringLiteral("com.fujitsu.pfu.ScanSnapHome"), QDir::temp().filePath(QStringLiteral("unused")));
    openWindow();
    // One ScanSnap entry and the two test scanners.
    EXPECT_EQ(view().arrayController()->arrangedObjects().size(), 3);
    window()->close();
    // From here on the backend offers one scanner only. The rescan happens while the window is
    // closed, so the list has to be rebuilt when it is shown again: ScanSnap and test:0, two rows.
    testsupport::SaneTestConfig::shared().writeTestConf({{"number_of_devices", "1"}});
    rescan();
    openWindow();
    EXPECT_EQ(scanSnapRows(), 1);
    EXPECT_EQ(view().arrayController()->arrangedObjects().size(), 2);
    EXPECT_GE(rowOf(QStringLiteral("test:0")), 0);
    EXPECT_LT(rowOf(QStringLiteral("test:1")), 0);
    EXPECT_EQ(panels(), (std::vector<bool>{false, false, true, false}));
}

TEST_F(ScannerViewTest, DevicesComeAndGoWhileTheWindowIsShown) {
    openWindow();
    // A scanner found while the window is shown joins the list, unselected.
    testsupport::SaneTestConfig::shared().writeTestConf({{"number_of_devices", "1"}});
    rescan();
    EXPECT_LT(rowOf(QStringLiteral("test:1")), 0);
    // Without arguments the fixture's usual configuration comes back, which has both scanners.
    testsupport::SaneTestConfig::shared().writeTestConf();
    rescan();
    EXPECT_GE(rowOf(QStringLiteral("test:1")), 0);
    // A scanner that turns up is only offered. It must not be selected by itself, since selecting
    // attaches it.
    EXPECT_TRUE(view().arrayController()->selectedObjects().isEmpty());

    // SANE keeps listing a scanner that is open, so its removal is announced
    // here as the browser would announce it.
    select(QStringLiteral("test:1"));
    EXPECT_EQ(attachedScanner()->identifier(), QStringLiteral("test:1"));
    EXPECT_EQ(attachedScanner()->documentType(), QStringLiteral("public.png"));
    auto& manager = vellumo::zvScannerManager::shared();
    // The pointers are copied before the removals, as the list will no longer hold the devices
    // when they have to be announced again.
    const platform::DevicePointer first = manager.devices()[0];
    const platform::DevicePointer second = manager.devices()[1];
    manager.didRemoveDevice(manager.deviceBrowser(), first, false);
    EXPECT_LT(rowOf(QStringLiteral("test:0")), 0);
    // The scanner that went was not the attached one, so the attached one stays; only the removal
    // of that very device detaches it.
    EXPECT_TRUE(attachedScanner());
    manager.didRemoveDevice(manager.deviceBrowser(), second, false);
    EXPECT_FALSE(attachedScanner());
    // The manager is shared by the whole process, so both devices go back into it, first before
    // second, because other cases pick them by position.
    manager.didAddDevice(manager.deviceBrowser(), first, false);
    manager.didAddDevice(manager.deviceBrowser(), second, false);
}

TEST_F(ScannerViewTest, ClearingTheSelectionLeavesThePanels) {
    openWindow();
    select(QStringLiteral("test:0"));
    EXPECT_EQ(panels(), (std::vector<bool>{true, false, false, false}));
    // An index of -1 means no selection. The view keeps the panel it had instead of falling back
    // to the default one.
    view().arrayController()->setSelectionIndex(-1);
    EXPECT_EQ(panels(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(view().sessionOpenRetryCount(), 0);
}

struct TransferCase {
    const char* name;
    // An empty optional stands for a setting that was never written, which has to act like one
    // that is off.
    std::optional<bool> showFileType;
    bool fileBased;
};

class TransferModeTest : public ScannerViewTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferModeTest, TheFileTypeSettingChoosesFileOrMemoryTransfer) {
    // The setting is put in place before the window opens and the scanner is selected, since the
    // mode is read back from the attached device.
    if (GetParam().showFileType) {
        defaults().setBool("ScannerShowFileType", *GetParam().showFileType);
    } else {
        defaults().removeObject("ScannerShowFileType");
    }
    openWindow();
    select(QStringLiteral("test:0"));
    const auto expected = GetParam().fileBased ? platform::ScannerDevice::TransferMode::fileBased
                                               : platform::ScannerDevice::TransferMode::memoryBased;
    EXPECT_EQ(attachedScanner()->transferMode(), expected);
    EXPECT_EQ(view().scannerDeviceView()->transferMode(), expected);
    // The folder control makes sense only when scans are saved as files, so it follows the
    // transfer mode.
    EXPECT_EQ(view().scannerDeviceView()->displaysDownloadsDirectoryControl(), GetParam().fileBased);
    EXPECT_FALSE(view().scannerDeviceView()->displaysPostProcessApplicationControl());
    // The camera panel does not take part in the setting and hands over its pictures in memory in
    // every row.
    EXPECT_EQ(view().cameraDeviceView()->transferMode(), platform::CameraDeviceView::TransferMode::memoryBased);
}

INSTANTIATE_TEST_SUITE_P(Settings, TransferModeTest,
                         ::testing::Values(TransferCase{"On", true, true}, TransferCase{"Off", false, false},
                                           TransferCase{"Missing", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerViewTest, FileBasedScansAreReadAndTheirFilesRemoved) {
    defaults().setBool("ScannerShowFileType", true);
    openWindow();
    select(QStringLiteral("test:0"));
    QTemporaryDir folder;
    // A folder of its own, so that anything left in it afterwards can only come from this scan.
    view().scannerDeviceView()->setDownloadsDirectory(folder.path());
    scanAndWait();
    ASSERT_EQ(delegate.pages.size(), 1u);
    // The page was delivered from the file, and the file must be gone by then.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    const auto info = lines(vellumo::ZvLogLevel_info);
    // The log holds the path as a file URL and gives a data length of 0, because in this mode the
    // page comes as a file and not in memory.
    const std::string prefix = "didScanToURL " + QUrl::fromLocalFile(folder.filePath(QStringLiteral("Scan 1.png"))).toString().toStdString();
    EXPECT_NE(std::find(info.begin(), info.end(), prefix + " fileData.length 0"), info.end());
}

TEST_F(ScannerViewTest, TheScanSnapHelpPageOpensOnItsOwnHostOnly) {
    std::vector<QUrl> opened;
    // Records the address instead of opening a browser; returning true reports it as opened.
    platform::Workspace::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    openWindow();
    vellumo::zvScannerViewController::setScanSnapHelpHostForTesting(QString());
    view().tryToPerform("doOpenScanSnapHelp:", nullptr);
    EXPECT_TRUE(opened.empty());
    vellumo::zvScannerViewController::setScanSnapHelpHostForTesting(QStringLiteral("help.example.org"));
    view().tryToPerform("doOpenScanSnapHelp:", nullptr);
    // An address from the delegate takes precedence over the one built from the host, which is
    // still set at this point.
    delegate.helpURL = QUrl(QStringLiteral("https://delegate.example.org/scansnap"));
    view().tryToPerform("doOpenScanSnapHelp:", nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://help.example.org/help?ref=app&kw=scansnap#scansnap"));
    EXPECT_EQ(opened[1], *delegate.helpURL);
}

TEST_F(ScannerViewTest, ADirectoryCameraOffersItsPicturesAndImportsThem) {
    QTemporaryDir folder;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("a.png"))));
    // Two formats, so that picking pictures out of the folder is not tested with PNG alone.
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("b.jpg")), "JPEG"));
    QFile text(folder.filePath(QStringLiteral("c.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("text");
    // Closed so that the text is on disk before the folder is read. It must not be counted among
    // the pictures.
    text.close();
    // The camera is added to the shared manager's browser, because that is the one the window
    // takes its devices from.
    auto* browser = vellumo::zvScannerManager::shared().deviceBrowser();
    const QString port = QStringLiteral("disk:") + folder.path();
    browser->addCamera(QStringLiteral("Directory Browse"), port);
    rescan();
    openWindow();
    // A camera's identifier is its model and its port joined by an at sign.
    const QString id = QStringLiteral("Directory Browse@") + port;
    view().arrayController()->setSelectionIndex(rowOf(id));
    EXPECT_EQ(panels(), (std::vector<bool>{false, true, false, false}));
    auto* camera = view().cameraDeviceView();
    // The folder is read in the background. Three files lie in it, and the count must settle at
    // the two pictures.
    ASSERT_TRUE(testsupport::spinUntil([&] { return camera->pictureCount() == 2; }));
    // The download-all control is gone from the panel.
    for (QWidget* widget : camera->findChildren<QWidget*>()) {
        EXPECT_NE(widget->property("action").toString(), QStringLiteral("doDownloadAllItems:"));
    }
    camera->selectAll();
    camera->importSelectedItems();
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.pages.size() == 2; }));
    // Both pictures measure 30 by 20, so the check holds in whichever order they arrive.
    EXPECT_EQ(QImage::fromData(delegate.pages[0]).size(), QSize(30, 20));
    // Taken out again, and then the window is closed and the devices rescanned, so that the shared
    // list is without the camera for later cases.
    browser->removeCamera(QStringLiteral("Directory Browse"), port);
    window()->close();
    rescan();
}

TEST_F(ScannerViewTest, AnImageWithoutAnAttachedScannerLogsOnlyItsSize) {
    openWindow();
    QImage image(600, 300, QImage::Format_RGB32);
    // Qt counts dots per metre: 11811 * 0.0254 gives 299.9994, so the image is one of 300 dpi.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    view().logScanDPIInfo(image);
    const auto debug = lines(vellumo::ZvLogLevel_debug);
    ASSERT_FALSE(debug.empty());
    // Nothing is attached yet, so there is no scan resolution to report and the line gives the
    // size in points and pixels.
    EXPECT_EQ(debug.back().rfind("Scan image size points=(", 0), 0u) << debug.back();
    EXPECT_NE(debug.back().find("pixels=(600, 300)"), std::string::npos);
    select(QStringLiteral("test:0"));
    view().logScanDPIInfo(image);
    // The same image with a scanner attached gives the other line, which starts with the
    // resolution of the scan.
    EXPECT_EQ(lines(vellumo::ZvLogLevel_debug).back().rfind("Scanner scanResolution=", 0), 0u);
}

}  // namespace
