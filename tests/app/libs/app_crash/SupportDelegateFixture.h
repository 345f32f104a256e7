/*
 * Stands in for the desktop around the delegate, so that a support request can be followed from
 * trigger to form without showing any window. Set-up installs hooks in process-wide objects (the
 * messaging client, the action router), and each presented form then becomes one Opening and each
 * modal alert one text. Because these hooks point into the running fixture, tear-down has to take
 * them out again before the fixture is destroyed.
 */
#pragma once

// What the support tests of the delegate share: a subclass of the delegate
// with a subject hook, the messaging client's openings recorded instead of a
// form, log files of every kind on disk and the alerts answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/libs/app_crash/KeshAppDelegate.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/messaging/MessagingClient.h"
#include "platform/ui/ActionRouter.h"

namespace supportdelegate {

class TestDelegate : public vellumo::KeshAppDelegate {
public:
    // Empty by default, which makes the subject hook return no value; a test assigns it before it
    // triggers the support request.
    std::optional<std::string> subjectAddition;
    std::optional<std::string> supportModifySubject(const std::string&) const override { return subjectAddition; }
    void supportModifyInfo(std::map<std::string, std::string>& info) override { info["Test Entry"] = "yes"; }
};

// What the client carried when its form was presented.
struct Opening {
    std::string productName;
    std::string formIdentifier;
    std::vector<std::string> languages;
    platform::MessagingClientDelegate* delegate = nullptr;
    std::vector<std::string> subjectTypes;
    std::optional<std::string> threadId;
    std::string body;
    std::vector<std::string> attachmentNames;
    // Parallel to attachmentNames: both are filled in the same loop, so index i means the same
    // attachment in each.
    std::vector<QByteArray> attachmentData;
    std::vector<std::pair<std::string, std::string>> menu;  // title, selector
    std::map<std::string, std::string> metadata;
    QObject* sender = nullptr;
};

inline std::vector<std::string> names(const std::vector<platform::MessagingAttachment>& attachments) {
    std::vector<std::string> result;
    for (const auto& attachment : attachments) result.push_back(attachment.filename.toStdString());
    return result;
}

class Fixture : public ::testing::Test {
protected:
    TestDelegate delegate;
    std::vector<Opening> openings;
    std::vector<QString> alertTexts;
    std::filesystem::path current, previous, extensionLog;

    platform::MessagingClient& client() { return platform::MessagingClient::shared(); }

    void SetUp() override {
        client().resetForTesting();
        // Copies what is needed out of the client while it is being presented, because the client
        // is one shared object that later requests and the reset in TearDown change.
        platform::MessagingClient::setOpener([this](platform::MessagingClient& c, QObject* sender) {
            Opening opening;
            opening.productName = c.productName();
            opening.formIdentifier = c.formIdentifier();
            opening.languages = c.supportedLanguages();
            opening.delegate = c.delegate();
            opening.subjectTypes = c.subjectTypes();
            opening.threadId = c.threadId();
            opening.body = c.messageBody();
            for (const auto& attachment : c.takeAttachments()) {
                opening.attachmentNames.push_back(attachment.filename.toStdString());
                opening.attachmentData.push_back(attachment.data);
            }
            // Without a menu the recorded list just stays empty, so a test can tell the two cases
            // apart by its size.
            if (QMenu* menu = c.attachmentMenu()) {
                for (QAction* action : menu->actions()) {
                    opening.menu.emplace_back(action->text().toStdString(), platform::ActionRouter::selector(action));
                }
            }
            opening.metadata = c.metadata();
            opening.sender = sender;
            openings.push_back(std::move(opening));
        });
        // Records the text in place of running the message box, which would otherwise block the
        // test waiting for a click.
        platform::MessagingClient::setModalRunnerForTesting(
            [this](QMessageBox& alert) { alertTexts.push_back(alert.informativeText()); });
        platform::ActionRouter::setApplicationDelegate(&delegate);

        auto& log = keshkit::KeshLog::sharedObject();
        log.info("support test line");
        // Flushed before the path is taken, so the current log already has known text on disk when
        // a test attaches it.
        log.flush();
        current = *log.pathOfCurrentLogFile();
        // Built from the current name: for "App.log" the stem is "App" and the result
        // "App.previous.log", in the same folder.
        previous = current.parent_path() / (current.stem().string() + ".previous.log");
        write(previous, "the previous run\n");
        extensionLog = keshkit::KeshLog::logsFolder() / "de.marrowin.Vellumo.OCRAction" / "de.marrowin.Vellumo.OCRAction.log";
        // An output stream creates files but no folders, so the folder has to exist before the
        // write.
        std::filesystem::create_directories(extensionLog.parent_path());
        write(extensionLog, "an extension's line\n");
    }

    void TearDown() override {
        // The installed lambdas capture this, and the router holds a pointer to a member; left in
        // place, all three would dangle once the fixture is gone.
        platform::MessagingClient::setOpener(nullptr);
        platform::MessagingClient::setModalRunnerForTesting(nullptr);
        platform::ActionRouter::setApplicationDelegate(nullptr);
        client().resetForTesting();
        // The overloads taking an error code do not throw, so a file the test has already removed
        // does not fail the tear-down.
        std::error_code error;
        std::filesystem::remove(previous, error);
        std::filesystem::remove_all(extensionLog.parent_path(), error);
        // Also clears a file of the extension log's name beside the current log, should the test
        // have left one there.
        std::filesystem::remove(current.parent_path() / extensionLog.filename(), error);
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        // Binary mode keeps the line ends as given, so attachment bytes can be compared exactly on
        // each platform; the stream closes on return, which puts the text on disk.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string name(const std::filesystem::path& path) const { return path.filename().string(); }
};

}  // namespace supportdelegate
