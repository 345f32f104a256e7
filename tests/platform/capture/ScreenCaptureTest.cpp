/*
 * Runs ScreenCapture against a fake tool on PATH or a fake portal on a private bus, and checks the
 * status, the arguments and the file left behind. start() returns before the result is known, so
 * the tests spin the event loop until the completion made by into() has set a flag. Tool tests
 * need a session without a portal and portal tests need the private bus, which
 * VELLUMO_REQUIRE_SESSION_BUS announces, so at least one of the two groups is skipped in any run.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "platform/capture/FakeCapture.h"
#include "platform/capture/ScreenCapture.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironment.h"

using platform::ScreenCapture;
using testsupport::FakePortal;
using testsupport::FakeTool;
using testsupport::ScopedEnvironment;
using testsupport::spinUntil;

namespace {

struct Finished {
    bool done = false;
    ScreenCapture::Result result;
};

// The completion keeps a reference, so the Finished has to be alive when it is called.
ScreenCapture::Completion into(Finished& finished) {
    return [&finished](const ScreenCapture::Result& result) {
        finished.done = true;
        finished.result = result;
    };
}

// GTEST_SKIP returns only from this function, so a caller has to test IsSkipped() and return by
// itself.
void requireNoPortal() {
    if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) GTEST_SKIP() << "runs without the private bus's portal";
    if (ScreenCapture::portalAvailable()) GTEST_SKIP() << "a real screenshot portal runs here";
}

// Only on the tests' own bus (dbus-run-session), never on a desktop's.
void requireBus() {
    if (!qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) GTEST_SKIP() << "runs on a private session bus";
    // Once the variable promises a bus, not having one is a failure, so a broken setup does not
    // pass as a skip.
    if (!testsupport::hasSessionBus()) FAIL() << "no private session bus";
}

}  // namespace

TEST(ScreenCaptureTool, TheFirstInstalledToolRunsWithItsInteractiveArguments) {
    requireNoPortal();
    if (IsSkipped()) return;
    struct Case {
        const char* tool;
        QStringList arguments;
    };
    const Case cases[] = {{"gnome-screenshot", {"-a", "-f"}},
                          {"spectacle", {"-r", "-b", "-n", "-o"}},
                          {"maim", {"-s"}},
                          {"scrot", {"-s"}}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.tool);
        QTemporaryDir dir;
        FakeTool tool(dir, QString::fromLatin1(item.tool), true, false);
        // PATH holds nothing but the fake's folder, so a real tool installed on the machine cannot
        // be picked.
        ScopedEnvironment path("PATH", tool.folder.toStdString());
        const QString target = dir.filePath(QStringLiteral("target.png"));
        ScreenCapture capture;
        Finished finished;
        ASSERT_TRUE(capture.start(target, into(finished)));
        EXPECT_TRUE(capture.isRunning());
        EXPECT_FALSE(capture.start(target, into(finished))) << "one capture at a time";
        ASSERT_TRUE(spinUntil([&] { return finished.done; }));
        QStringList expected = item.arguments;
        // The target path comes last, after the tool's own options, and that is where the fake
        // writes its PNG.
        expected << target;
        EXPECT_EQ(finished.result.status, ScreenCapture::Status::captured);
        EXPECT_EQ(finished.result.arguments, expected);
        EXPECT_EQ(tool.arguments(), expected);
        EXPECT_TRUE(QFileInfo(target).size() > 0);
        EXPECT_FALSE(capture.isRunning());
    }
}

TEST(ScreenCaptureTool, NoFileIsACancelAndNoToolAFailure) {
    requireNoPortal();
    if (IsSkipped()) return;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.png"));
    {
        // This tool exits without writing a file, which counts as the user calling the capture
        // off.
        FakeTool tool(dir, QStringLiteral("scrot"), false, false);
        ScopedEnvironment path("PATH", tool.folder.toStdString());
        ScreenCapture capture;
        Finished finished;
        ASSERT_TRUE(capture.start(target, into(finished)));
        ASSERT_TRUE(spinUntil([&] { return finished.done; }));
        EXPECT_EQ(finished.result.status, ScreenCapture::Status::cancelled);
    }
    // This folder is never created, so no tool can be found. start() still returns true and the
    // failure arrives through the completion.
    ScopedEnvironment path("PATH", dir.filePath(QStringLiteral("empty")).toStdString());
    ScreenCapture capture;
    Finished finished;
    ASSERT_TRUE(capture.start(target, into(finished)));
    EXPECT_FALSE(finished.done) << "the completion comes after start() returned";
    ASSERT_TRUE(spinUntil([&] { return finished.done; }));
    EXPECT_EQ(finished.result.status, ScreenCapture::Status::failed);
    EXPECT_NE(finished.result.reason.indexOf(QStringLiteral("maim")), -1);
}

TEST(ScreenCapturePortal, AnAnswerWithAFileIsCopiedAndTheToolIsNotRun) {
    requireBus();
    // requireBus can fail as well as skip, so both have to end the test here.
    if (HasFatalFailure() || IsSkipped()) return;
    QTemporaryDir dir;
    // This tool would succeed if it were run, so its empty log at the end shows that the portal
    // was used instead.
    FakeTool tool(dir, QStringLiteral("maim"), true, false);
    ScopedEnvironment path("PATH", tool.folder.toStdString());
    const QString portalFile = testsupport::writeCapture(dir);
    struct Case {
        FakePortal::Behaviour behaviour;
        uint response;
        ScreenCapture::Status status;
    };
    // Response 0 brings a file and 1 is a cancel. In the last case the portal leaves the bus after
    // accepting the request, so no response comes and the capture has to end without one.
    const Case cases[] = {{FakePortal::Behaviour::answer, 0, ScreenCapture::Status::captured},
                          {FakePortal::Behaviour::answer, 1, ScreenCapture::Status::cancelled},
                          {FakePortal::Behaviour::leave, 0, ScreenCapture::Status::cancelled}};
    int run = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(run++);
        FakePortal portal(item.behaviour, item.response, portalFile);
        ASSERT_TRUE(portal.publish());
        // Starts only once the portal can be seen on the bus, as the capture might otherwise turn
        // to the tool.
        ASSERT_TRUE(spinUntil([] { return ScreenCapture::portalAvailable(); }));
        // run was raised above, so the names are target-1 to target-3. A fresh name for each case
        // keeps the first capture's file from satisfying the later existence checks.
        const QString target = dir.filePath(QStringLiteral("target-%1.png").arg(run));
        ScreenCapture capture;
        Finished finished;
        ASSERT_TRUE(capture.start(target, into(finished)));
        ASSERT_TRUE(spinUntil([&] { return finished.done; }));
        EXPECT_EQ(finished.result.status, item.status);
        EXPECT_EQ(finished.result.arguments, (QStringList{"portal", "interactive"}));
        EXPECT_EQ(portal.calls, 1);
        EXPECT_TRUE(portal.options.value(QStringLiteral("interactive")).toBool());
        EXPECT_TRUE(portal.options.value(QStringLiteral("modal")).toBool());
        EXPECT_FALSE(portal.options.value(QStringLiteral("handle_token")).toString().isEmpty());
        EXPECT_EQ(QFileInfo::exists(target), item.status == ScreenCapture::Status::captured);
        EXPECT_TRUE(QFileInfo::exists(portalFile)) << "the portal's own file stays";
    }
    EXPECT_TRUE(tool.arguments().isEmpty());
}
