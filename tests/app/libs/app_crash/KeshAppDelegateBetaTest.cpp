// The messaging form of a beta version (this program's short version holds a "b").
#include <QUrl>

#include "SupportDelegateFixture.h"
#include "platform/messaging/MessagingMessage.h"

using BetaSupportTest = supportdelegate::Fixture;

// On a beta, both entry points attach the same four files: the logs in the order current,
// previous, extension, then the settings. The checks compare order as well as names.
TEST_F(BetaSupportTest, ABetaSendsLogsAndSettingsWithEveryForm) {
    delegate.handleSupportURL(QUrl("vellumo://support"));
    delegate.doShowSupportFormAfterCrash(nullptr);
    ASSERT_EQ(openings.size(), 2u);
    const std::vector<std::string> all{name(current), name(previous), name(extensionLog), "Preferences.plist"};
    EXPECT_EQ(openings[0].attachmentNames, all);
    EXPECT_EQ(openings[1].attachmentNames, all);

    delegate.subjectAddition = "Sender";
    platform::MessagingMessage message{"Support Request"};
    delegate.supportClientWillSendMessage(client(), message);
    // The addition "Sender" goes between the dash and the version, giving "Sender Version 1.1b2".
    EXPECT_EQ(message.subject, "Support Request \u2014 Sender Version 1.1b2");
}
