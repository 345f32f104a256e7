/*
 * Runs an error line through crash reporting under a beta version and checks two differences from
 * a release: a session is sent, and the alert has no plain confirmation button.
 */
#include "CrashGlueFixture.h"

using namespace crashglue;

namespace {

class KeshManagerBetaTest : public Fixture {};

}  // namespace

TEST_F(KeshManagerBetaTest, ABetaTracksItsSessionAndOffersNoPlainConfirmation) {
    ASSERT_EQ(platform::mainBundleInfo().shortVersion, "1.1b2");
    SupportDelegate delegate;
    vellumo::KeshAppDelegate::setApplicationDelegate(&delegate);
    configure(dsn());
    keshkit::KeshLog::sharedObject().error("beta problem");
    settle();

    bool sessionStarted = false;
    for (const auto& request : server.requests()) {
        auto envelope = testsupport::readEnvelope(request.body);
        if (const auto* session = envelope.item("session")) {
            // One starting session in any request is enough; other envelopes may carry events or
            // no session.
            sessionStarted = sessionStarted || (session->payload["init"] == true && session->payload["status"] == "ok");
        }
    }
    EXPECT_TRUE(sessionStarted);
    ASSERT_EQ(alerts.size(), 1u);
    QStringList expected{managerText("support.buttonOkWithComment"), platform::lc("Cancel")};
    // Both lists are compared sorted, so button order is not checked.
    expected.sort();
    EXPECT_EQ(alerts[0].buttons, expected);
}
