/*
 * Drives the delegate's support commands by direct call, by support URL and by named action, and
 * reads back what reached the messaging client. Forms that open are collected in the fixture's
 * openings list with their body, attachments, subject types and metadata; where no form opens, the
 * attachments are drained with takeAttachments. The support context and the pending attachments
 * are used up when read, so the order of calls inside a test matters. Expected texts are looked up
 * by key, so the checks follow the localized strings and not a fixed wording.
 */
#include <QUrl>

#include "SupportDelegateFixture.h"
#include "app/libs/app_crash/KeshManager.h"
#include "kits/keshkit/KeshLogHandler.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/messaging/MessagingMessage.h"

using supportdelegate::Fixture;

namespace {

// Looks the text up in the "KeshManager" table with an empty default, so the tests that compare
// with it also check that certain texts are not empty.
QString managerText(const char* key) { return platform::lcd(key, QString(), "KeshManager"); }

// Keeps the level and the message of a log line and drops the source position, so that expected
// lines can be written as plain pairs.
class Lines final : public keshkit::KeshLogHandler {
public:
    std::vector<std::pair<std::uint8_t, std::string>> lines;
    void logLevel(std::uint8_t level, const char*, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        // The view need not outlive the call, so the message is copied into a string.
        lines.emplace_back(level, std::string(message));
    }
    void flush() override {}
};

}  // namespace

TEST_F(Fixture, SupportURLWithAThreadContinuesItWithLogsAndSettings) {
    QObject sender;
    // The anonymous user id exists from the start in the programs; made here
    // first, it is in the settings the form attaches.
    (void)vellumo::KeshManager::sharedManager().userID();
    // The thread id is percent-decoded: "T-42%2F7" arrives as "T-42/7". The extra parameter
    // "other" must not disturb it.
    delegate.handleSupportURL(QUrl("vellumo://support?threadId=T-42%2F7&other=1"));
    ASSERT_EQ(openings.size(), 1u);
    const auto& opening = openings[0];
    EXPECT_EQ(opening.threadId, std::optional<std::string>("T-42/7"));
    EXPECT_FALSE(managerText("support.feedbackSupportUrl").isEmpty());
    EXPECT_EQ(opening.body, managerText("support.feedbackSupportUrl").toStdString());
    EXPECT_EQ(opening.attachmentNames,
              (std::vector<std::string>{name(current), name(previous), name(extensionLog), "Preferences.plist"}));
    // Data and names share one order, so index 1 is the previous log, 2 the extension log and 3
    // the settings.
    EXPECT_EQ(opening.attachmentData[1], QByteArray("the previous run\n"));
    EXPECT_EQ(opening.attachmentData[2], QByteArray("an extension's line\n"));
    EXPECT_EQ(opening.subjectTypes, std::vector<std::string>{"Support Request"});
    EXPECT_EQ(opening.languages, (std::vector<std::string>{"en", "de"}));
    EXPECT_EQ(opening.productName, "Vellumo");
    EXPECT_EQ(opening.delegate, &delegate);
    EXPECT_EQ(opening.sender, nullptr);
    EXPECT_EQ(opening.menu, (std::vector<std::pair<std::string, std::string>>{
                                {"Attach Preferences", "attachPreferences:"}, {"Attach Log Files", "attachConsoleLog:"}}));
    EXPECT_TRUE(opening.metadata.count("App User UID"));
    EXPECT_EQ(opening.metadata.at("Test Entry"), "yes");  // the subclass's hook ran
    EXPECT_FALSE(delegate.supportContext().has_value());  // one opening per context

    // The settings travel as a property list that reads back.
    const auto settings = platform::PropertyList::parse(opening.attachmentData[3]);
    ASSERT_TRUE(settings.has_value());
    // Compares with the defaults as they are now, so nothing may change them between the opening
    // and this line.
    EXPECT_EQ(*settings, platform::UserDefaults::standardUserDefaults().dictionaryRepresentation());
}

TEST_F(Fixture, OnlyTheSupportHostOpensTheForm) {
    struct Case {
        const char* url;
        bool opens;
        bool thread;
    };
    // QUrl lowercases the host, so "SUPPORT" matches. "support.example" is a different host, and
    // "vellumo:support" has no "//", which makes "support" a path and leaves the host empty.
    // "thread=1" still opens the form, but without a thread, because the parameter has to be named
    // "threadId".
    for (const Case& c : {Case{"vellumo://support?threadId=1", true, true}, Case{"vellumo://SUPPORT?threadId=1", true, true},
                          Case{"vellumo://support", true, false}, Case{"vellumo://support?thread=1", true, false},
                          Case{"vellumo://support.example?threadId=1", false, false},
                          Case{"vellumo:support?threadId=1", false, false}, Case{"vellumo://help?threadId=1", false, false},
                          Case{"vellumo://", false, false}}) {
        // Cleared in each round, so the count below is that of a single URL.
        openings.clear();
        delegate.handleSupportURL(QUrl(c.url));
        ASSERT_EQ(openings.size(), c.opens ? 1u : 0u) << c.url;
        if (!c.opens) continue;
        EXPECT_EQ(openings[0].threadId.has_value(), c.thread) << c.url;
        if (!c.thread) {
            // A release version: the plain form carries nothing of its own.
            EXPECT_TRUE(openings[0].attachmentNames.empty()) << c.url;
            EXPECT_EQ(openings[0].body, "") << c.url;
        }
    }
}

TEST_F(Fixture, AContextServesOneOpening) {
    delegate.handleSupportURL(QUrl("vellumo://support?threadId=abc"));
    QObject sender;
    // The second form comes right after one with a thread. A context that survived the first
    // opening would show up here as a thread id, a body or attachments.
    delegate.doShowSupportForm(&sender);
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_TRUE(openings[0].threadId.has_value());
    EXPECT_FALSE(openings[1].threadId.has_value());
    EXPECT_EQ(openings[1].body, "");
    EXPECT_TRUE(openings[1].attachmentNames.empty());
    EXPECT_EQ(openings[1].subjectTypes, std::vector<std::string>{"Support Request"});
    EXPECT_EQ(openings[1].sender, &sender);
}

TEST_F(Fixture, TheFormAfterAProblemCarriesTheLogsButNoSettings) {
    delegate.doShowSupportFormAfterCrash(nullptr);
    ASSERT_EQ(openings.size(), 1u);
    // The subject type is that of a problem, not the "Support Request" of the plain form, and the
    // list of names below ends without "Preferences.plist".
    EXPECT_EQ(openings[0].subjectTypes, std::vector<std::string>{platform::MessagingClient::problemSubjectType()});
    EXPECT_EQ(openings[0].body, managerText("support.feedbackError").toStdString());
    EXPECT_EQ(openings[0].attachmentNames,
              (std::vector<std::string>{name(current), name(previous), name(extensionLog)}));
    EXPECT_FALSE(openings[0].threadId.has_value());
}

TEST_F(Fixture, TheCommandsAreResponderActions) {
    for (const char* selector : {"doShowSupportForm:", "doShowSupportFormAfterCrash:", "attachPreferences:",
                                 "attachConsoleLog:", "doOpenLogFile:", "doError:", "doCrash:"}) {
        EXPECT_TRUE(delegate.respondsToAction(selector)) << selector;
    }
    // No target is named, so the router has to find the delegate itself; a true result and one
    // opening show that it did.
    EXPECT_TRUE(platform::ActionRouter::sendAction("doShowSupportForm:", nullptr));
    EXPECT_EQ(openings.size(), 1u);
    // KeshManager's alert finds the slot by name.
    EXPECT_GE(delegate.metaObject()->indexOfMethod("doShowSupportFormAfterCrash(QObject*)"), 0);
    // indexOfMethod gives -1 unless name and parameter types both match, so changing either in the
    // slot's signature fails here, not silently at run time.
    EXPECT_GE(delegate.metaObject()->indexOfMethod("handleSupportURL(QUrl)"), 0);
}

TEST_F(Fixture, AttachLogFilesTwiceHandsEveryLogOverTwice) {
    ASSERT_TRUE(platform::ActionRouter::sendAction("attachConsoleLog:", nullptr));
    // Attaching appends and does not look for duplicates: three logs attached twice give six
    // names, in the same order twice over.
    ASSERT_TRUE(platform::ActionRouter::sendAction("attachConsoleLog:", nullptr));
    const std::vector<std::string> once{name(current), name(previous), name(extensionLog)};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(supportdelegate::names(client().takeAttachments()), twice);

    ASSERT_TRUE(platform::ActionRouter::sendAction("attachPreferences:", nullptr));
    // The names are the settings alone because the earlier takeAttachments emptied the list of its
    // six logs.
    EXPECT_EQ(supportdelegate::names(client().takeAttachments()), std::vector<std::string>{"Preferences.plist"});
}

TEST_F(Fixture, MissingLogFilesAreSkipped) {
    std::filesystem::remove(previous);
    // Removes the whole folder, so the search for extension logs must cope with a missing
    // directory as well as with a missing file.
    std::filesystem::remove_all(extensionLog.parent_path());
    delegate.attachConsoleLog(nullptr);
    EXPECT_EQ(supportdelegate::names(client().takeAttachments()), std::vector<std::string>{name(current)});
}

TEST_F(Fixture, TheSubjectHookJoinsTheSubject) {
    platform::MessagingMessage unchanged{"Old"};
    // Without an addition the subject stays as it is, and no version is appended either.
    delegate.supportClientWillSendMessage(client(), unchanged);
    EXPECT_EQ(unchanged.subject, "Old");

    delegate.subjectAddition = "X";
    platform::MessagingMessage changed{"Old"};
    delegate.supportClientWillSendMessage(client(), changed);
    // With the addition "X", "Old" gains a dash, the addition and then the version, here the
    // release version 1.0.
    EXPECT_EQ(changed.subject, "Old \u2014 X Version 1.0");
}

TEST_F(Fixture, ASentMessageIsConfirmed) {
    delegate.supportClientDidSendMessage(client(), platform::MessagingMessage{"Support Request"});
    // Exactly one alert is expected, and its text must not be empty, which a missing translation
    // would otherwise hide.
    ASSERT_EQ(alertTexts.size(), 1u);
    EXPECT_EQ(alertTexts[0], managerText("support.feedback"));
    EXPECT_FALSE(alertTexts[0].isEmpty());
}

TEST_F(Fixture, TheTestCommandsWriteTheirLines) {
    // The test keeps its own shared pointer, so the lines can still be read once the handler is
    // removed.
    auto lines = std::make_shared<Lines>();
    keshkit::KeshLog::sharedObject().addLogHandler(lines);
    delegate.doError(nullptr);
    delegate.doCrash(nullptr);
    // The log object is shared by the whole process; a handler left in place would go on
    // collecting lines from later tests.
    keshkit::KeshLog::sharedObject().removeLogHandler(lines);
    // Reaching this line shows that both commands returned. Four lines are expected from the two
    // together, in the order of the calls.
    ASSERT_EQ(lines->lines.size(), 4u);
    EXPECT_EQ(lines->lines[0].first, 1);
    EXPECT_EQ(lines->lines[0].second.rfind("This is a test error: ", 0), 0u);
    // The prefix has 22 characters, so the full line must have 58. The tail is checked by length
    // alone.
    EXPECT_EQ(lines->lines[0].second.size(), std::string("This is a test error: ").size() + 36);
    EXPECT_EQ(lines->lines[1], (std::pair<std::uint8_t, std::string>{31, "Breadcrumb? Hope so!"}));
    EXPECT_EQ(lines->lines[2], (std::pair<std::uint8_t, std::string>{3, "Warning..."}));
    EXPECT_EQ(lines->lines[3], (std::pair<std::uint8_t, std::string>{1, "ERROR MESSAGE"}));
}

TEST_F(Fixture, TheGettersAnswer) {
    // Uses the class itself and not the fixture's subclass, so the answers are those of the base
    // methods with no hook overridden.
    vellumo::KeshAppDelegate plain;
    EXPECT_EQ(plain.supportProductName(), "Vellumo");
    EXPECT_EQ(plain.supportFormIdentifier(), "");  // the build has none
    EXPECT_FALSE(plain.supportModifySubject("Old").has_value());
}

