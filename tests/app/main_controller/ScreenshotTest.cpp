/*
 * Runs the screenshot command of a document controller end to end, with a script on PATH or a
 * portal on the session bus standing in for the desktop. The first three tests skip when
 * VELLUMO_REQUIRE_SESSION_BUS is set or a portal is available, and the last skips unless it is
 * set, so one run never covers both routes. Each starts the command, spins until
 * isTakingScreenShot() turns false, and then waits on the fixture before it counts pages. The log
 * and the leftovers in the temporary folder are checked as well as the document.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "IntakeFixtures.h"
#include "kits/keshkit/FileManager.h"
#include "platform/capture/FakeCapture.h"
#include "platform/ui/ActionRouter.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

using testsupport::FakePortal;
using testsupport::FakeTool;
using testsupport::IntakeFixture;
using testsupport::LogCapture;
using testsupport::ScopedEnvironment;
using testsupport::spinUntil;
using vellumo::ZvLogLevel_info;
using vellumo::ZvLogLevel_warning;

namespace {

// A missing menu item counts as disabled. The expectation that it is enabled again after the
// capture therefore also proves that the item exists.
bool screenshotEnabled(IntakeFixture& f) {
    QAction* item = f.controller->addMenu()->findChild<QAction*>(QStringLiteral("doAddFromScreenShot:"));
    return item != nullptr && f.controller->validateMenuItem({"doAddFromScreenShot:", item});
}

// Matches the part anywhere in the line and keeps the order of the log, so front() is the earliest
// match.
std::vector<std::string> linesWith(const LogCapture& log, vellumo::ZvLogLevel level, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : log.messages(level)) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

// Lists what captures have left in the application's temporary folder. Without such a folder the
// list is empty too, which is why the first test asserts the folder before it relies on this.
QStringList captureFiles() {
    const auto folder = keshkit::FileManager::zrTempFolder();
    if (!folder) return {};
    return QDir(QString::fromStdString(folder->string())).entryList({QStringLiteral("*-capture.png")}, QDir::Files);
}

}  // namespace

TEST(Screenshot, ACaptureToolAddsOneImagePageAndItsFileIsRemoved) {
    if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS") || platform::ScreenCapture::portalAvailable()) {
        GTEST_SKIP() << "for the tool, without a portal";
    }
    const auto folder = keshkit::FileManager::zrTempFolder();
    ASSERT_TRUE(folder);
    // Thirty-six upper-case hex digits and hyphens, the length of a UUID written without braces,
    // then the suffix captureFiles() looks for.
    static const QRegularExpression name(QStringLiteral("^[0-9A-F-]{36}-capture\\.png$"));
    // Four rounds, each with a fresh one-page document. A written capture makes it 2 pages, a
    // cancelled one leaves 1, whether or not the window is ordered out.
    for (bool orderOut : {true, false}) {
        for (bool writes : {true, false}) {
            SCOPED_TRACE(std::string(orderOut ? "order out" : "stay") + (writes ? ", a capture" : ", cancelled"));
            IntakeFixture f(1);
            vellumo::UserDefaultsVellumo::shared().setBool(vellumokit::ScreenshotOrderOut, orderOut);
            QTemporaryDir dir;
            // The last argument goes with the release() call below: the tool stays running until
            // then, so the state during a capture can be checked. The tests that pass false never
            // call release().
            FakeTool tool(dir, QStringLiteral("maim"), writes, true);
            // PATH is replaced, not extended, so a real capture tool installed on the machine
            // cannot be picked up.
            ScopedEnvironment path("PATH", tool.folder.toStdString());
            LogCapture log;
            f.startRecording();
            f.controller->doAddFromScreenShot(nullptr);
            // While the tool runs: the command is off, the window is out of the way as set.
            EXPECT_TRUE(f.controller->isTakingScreenShot());
            EXPECT_FALSE(screenshotEnabled(f));
            EXPECT_EQ(f.controller->isOrderedOutForScreenShot(), orderOut);
            f.controller->doAddFromScreenShot(nullptr);  // a second one is not started
            ASSERT_TRUE(tool.release());
            ASSERT_TRUE(spinUntil([&] { return !f.controller->isTakingScreenShot(); }));
            ASSERT_TRUE(f.wait());
            const QStringList arguments = tool.arguments();
            // One run hands the tool two arguments, so a second run from the repeated command
            // above would show here as four.
            ASSERT_EQ(arguments.size(), 2);
            EXPECT_EQ(arguments[0], QStringLiteral("-s"));
            const QFileInfo target(arguments[1]);
            EXPECT_EQ(target.absolutePath().toStdString(), folder->string());
            EXPECT_TRUE(name.match(target.fileName()).hasMatch()) << target.fileName().toStdString();
            EXPECT_FALSE(target.exists()) << "the capture file is removed";
            // The recording covers the whole command, so a cancelled capture must not even queue
            // an image task, let alone add a page.
            const auto queued = f.stopRecording();
            EXPECT_EQ(std::count(queued.begin(), queued.end(), "Add Image"), writes ? 1 : 0);
            EXPECT_EQ(f.pageCount(), writes ? 2 : 1);
            EXPECT_EQ(linesWith(log, ZvLogLevel_info, "ScreenCapture done. ").front(),
                      "ScreenCapture done. [\"-s\", \"" + arguments[1].toStdString() + "\"]");
            EXPECT_FALSE(f.controller->isOrderedOutForScreenShot());
            EXPECT_TRUE(screenshotEnabled(f));
            EXPECT_TRUE(f.window->isActiveWindow());
        }
    }
    // Checked after all four rounds, so a file left by any of them, captured or cancelled, would
    // be found.
    EXPECT_TRUE(captureFiles().isEmpty());
}

// The recorded arguments add up over runs: "-s" and a target each time, so indexes 1 and 3 are the
// two target files. The document goes from 1 page to 3.
TEST(Screenshot, TwoCapturesGetTwoNames) {
    if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS") || platform::ScreenCapture::portalAvailable()) {
        GTEST_SKIP() << "for the tool, without a portal";
    }
    IntakeFixture f(1);
    QTemporaryDir dir;
    FakeTool tool(dir, QStringLiteral("maim"), true, false);
    ScopedEnvironment path("PATH", tool.folder.toStdString());
    for (int run = 0; run < 2; ++run) {
        f.controller->doAddFromScreenShot(nullptr);
        // The wait belongs inside the loop, because a command given while a capture is still
        // running starts nothing.
        ASSERT_TRUE(spinUntil([&] { return !f.controller->isTakingScreenShot(); }));
    }
    ASSERT_TRUE(f.wait());
    const QStringList arguments = tool.arguments();
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_NE(arguments[1], arguments[3]);
    EXPECT_EQ(f.pageCount(), 3);
}

TEST(Screenshot, WithoutAToolOrAPortalItWarnsAndAddsNothing) {
    if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS") || platform::ScreenCapture::portalAvailable()) {
        GTEST_SKIP() << "for the tool, without a portal";
    }
    IntakeFixture f(1);
    // Ordering out is switched on so that the checks at the end show the window coming back even
    // when no capture could start.
    vellumo::UserDefaultsVellumo::shared().setBool(vellumokit::ScreenshotOrderOut, true);
    QTemporaryDir dir;
    // An empty folder as the whole PATH leaves no tool to find.
    ScopedEnvironment path("PATH", dir.path().toStdString());
    LogCapture log;
    f.controller->doAddFromScreenShot(nullptr);
    ASSERT_TRUE(spinUntil([&] { return !f.controller->isTakingScreenShot(); }));
    ASSERT_TRUE(f.wait());
    EXPECT_EQ(linesWith(log, ZvLogLevel_warning, "No screenshot taken: no screenshot portal and none of").size(), 1u);
    EXPECT_EQ(f.pageCount(), 1);
    EXPECT_FALSE(f.controller->isOrderedOutForScreenShot());
    EXPECT_TRUE(f.window->isActiveWindow());
}

// On the tests' own session bus, with a fake portal and a tool that must not run.
TEST(ScreenshotPortal, ThePortalsAnswerDecidesAndNoToolRuns) {
    if (!qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) GTEST_SKIP() << "runs on a private session bus";
    ASSERT_TRUE(testsupport::hasSessionBus());
    QTemporaryDir dir;
    FakeTool tool(dir, QStringLiteral("maim"), true, false);
    ScopedEnvironment path("PATH", tool.folder.toStdString());
    const QString portalFile = testsupport::writeCapture(dir);
    // Only an answer with response 0, success in the portal protocol, adds a page: 1 + 1 = 2.
    // Response 1, cancelled by the user, and a portal told to leave both keep the single page, and
    // the command must still come to an end.
    struct Case {
        FakePortal::Behaviour behaviour;
        uint response;
        int pages;
    };
    const Case cases[] = {{FakePortal::Behaviour::answer, 0, 2},
                          {FakePortal::Behaviour::answer, 1, 1},
                          {FakePortal::Behaviour::leave, 0, 1}};
    int run = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(run++);
        // Declared before the fixture, so it outlives the document that talks to it and is
        // destroyed before the next case publishes its own.
        FakePortal portal(item.behaviour, item.response, portalFile);
        ASSERT_TRUE(portal.publish());
        IntakeFixture f(1);
        LogCapture log;
        f.controller->doAddFromScreenShot(nullptr);
        ASSERT_TRUE(spinUntil([&] { return !f.controller->isTakingScreenShot(); }));
        ASSERT_TRUE(f.wait());
        EXPECT_EQ(f.pageCount(), item.pages);
        EXPECT_EQ(linesWith(log, ZvLogLevel_info, "ScreenCapture done. [\"portal\", \"interactive\"]").size(), 1u);
        // Unlike the tool's temporary target, the portal's file has to survive the command. The
        // next case also hands out the same file.
        EXPECT_TRUE(QFileInfo::exists(portalFile));
    }
    // The tool could be found on PATH during every case, so empty arguments mean that it was not
    // called.
    EXPECT_TRUE(tool.arguments().isEmpty());
    EXPECT_TRUE(captureFiles().isEmpty());
}
