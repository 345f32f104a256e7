/*
 * Exercises the one shared messaging client: its attachment queue, the opener that presents a
 * form, the values kept for the form, and the confirmation alert. As the client outlives each
 * test, the fixture resets it before and after, and collects log messages in a list the tests can
 * read. Opener and modal runner are replaced by lambdas, so no real form or dialog is needed.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>

#include "platform/core/LocalizedString.h"
#include "platform/core/PlatformLog.h"
#include "platform/messaging/MessagingClient.h"

using platform::MessagingClient;

namespace {

class MessagingClientTest : public ::testing::Test {
protected:
    MessagingClient& client = MessagingClient::shared();
    std::vector<std::string> lines;

    void SetUp() override {
        client.resetForTesting();
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        platform::setPlatformLogSink([this](std::uint8_t, std::string_view, std::string_view, std::int64_t,
                                            std::string_view message) { lines.emplace_back(message); });
    }
    void TearDown() override {
        // The opener is static and may hold references to a finished test's locals, so it is
        // dropped here.
        MessagingClient::setOpener(nullptr);
        platform::setPlatformLogSink(nullptr);
        client.resetForTesting();
    }
};

}  // namespace

TEST_F(MessagingClientTest, AttachmentsAreTakenInOrderWithDuplicates) {
    client.addAttachment("one", "a.log");
    client.addAttachment("two", "b.log");
    client.addAttachment("one", "a.log");
    EXPECT_EQ(client.pendingAttachmentCount(), 3u);
    // Taking empties the queue in the order of adding. Equal entries are not merged: the first and
    // third are the same file, yet the count is 3.
    const auto taken = client.takeAttachments();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].filename, "a.log");
    EXPECT_EQ(taken[1].data, QByteArray("two"));
    EXPECT_EQ(taken[2].filename, "a.log");
    EXPECT_TRUE(client.takeAttachments().empty());  // handed over once
}

TEST_F(MessagingClientTest, PresentGoesThroughTheOpener) {
    client.present(nullptr);  // none installed: nothing opens
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Messaging form: no form is installed in this program");
    EXPECT_FALSE(MessagingClient::hasOpener());

    QObject sender;
    std::vector<QObject*> presented;
    client.setFormIdentifier("secret-form");
    MessagingClient::setOpener([&](MessagingClient& c, QObject* from) {
        EXPECT_EQ(&c, &client);
        presented.push_back(from);
    });
    client.present(&sender);
    EXPECT_EQ(presented, std::vector<QObject*>{&sender});
    // The form identifier must not appear in any log line, with or without an opener.
    for (const auto& line : lines) EXPECT_EQ(line.find("secret-form"), std::string::npos);
}

TEST_F(MessagingClientTest, KeepsWhatTheFormCarries) {
    auto menu = std::make_unique<QMenu>();
    menu->addAction("Attach Log Files");
    // The client takes ownership of the menu; the test reaches it afterwards only through
    // attachmentMenu().
    client.setAttachmentMenu(std::move(menu));
    client.setThreadId("T1");
    client.setSubjectTypes({MessagingClient::problemSubjectType()});
    client.setMetadata({{"A", "1"}});
    ASSERT_NE(client.attachmentMenu(), nullptr);
    EXPECT_EQ(client.attachmentMenu()->actions().size(), 1);
    EXPECT_EQ(client.threadId(), std::optional<std::string>("T1"));
    EXPECT_EQ(client.subjectTypes().front(), "Problem Report");
    client.resetForTesting();
    EXPECT_EQ(client.attachmentMenu(), nullptr);
    EXPECT_FALSE(client.threadId().has_value());
    EXPECT_TRUE(client.metadata().empty());
}

TEST_F(MessagingClientTest, TheConfirmationAlertRunsThroughTheRunner) {
    client.setProductName("Vellumo");
    auto alert = client.confirmationAlert(platform::MessagingMessage{"Support Request"});
    alert->setInformativeText("Thanks");
    EXPECT_EQ(alert->windowTitle(), "Vellumo");
    EXPECT_EQ(alert->text(), platform::lc("support.form.success"));
    QString seen;
    // The runner receives the box in place of a modal loop, which would wait for somebody to
    // dismiss it.
    MessagingClient::setModalRunnerForTesting([&](QMessageBox& box) { seen = box.informativeText(); });
    MessagingClient::runModal(*alert);
    // The lambda refers to a local of this test and TearDown does not remove the runner, so it is
    // cleared here.
    MessagingClient::setModalRunnerForTesting(nullptr);
    EXPECT_EQ(seen, "Thanks");
}
