/*
 * Checks what a support request carries besides the user's message: MIME types, logs and
 * preferences attached beforehand, the metadata map and the list of running programs. The tests
 * call static functions of the presenter, the opener and SystemFacts directly, without showing a
 * form. Much of the input comes from the standard and shared user defaults, which outlive a test,
 * so a test that writes keys there removes them at its end. Expected values are either fixed text
 * or built again from the same sources the code reads.
 */
#include <filesystem>
#include <fstream>

#include "SupportFixture.h"
#include "app/libs/app_crash/KeshManager.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/support/SupportFormOpener.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/PropertyList.h"
#include "platform/core/SystemFacts.h"

using supporttest::Fixture;
using vellumo::SupportAttachment;
using vellumo::SupportFormPresenter;

namespace {

using DiagnosticsTest = Fixture;

// Reduces attachments to their names in list order, so that one comparison covers presence, count
// and order.
std::vector<std::string> names(const std::vector<SupportAttachment>& attachments) {
    std::vector<std::string> result;
    for (const auto& attachment : attachments) result.push_back(attachment.filename.toStdString());
    return result;
}

}  // namespace

TEST(SupportMimeType, ByTheNamesExtension) {
    struct Case {
        const char* name;
        const char* type;
    };
    // The type follows the text after the last dot of the last path component, in upper or lower
    // case. "archive.tar.gz" is looked up as gz, which has no type of its own, and the dot in
    // "/some.dir/file" belongs to the folder. A leading dot (".png"), a trailing one ("name.") and
    // a bare "png" count as no extension and get the general binary type.
    for (const Case& c : {Case{"Report.PDF", "application/pdf"}, Case{"archive.tar.gz", "application/octet-stream"},
                          Case{"README", "application/octet-stream"}, Case{"png", "application/octet-stream"},
                          Case{"shot.png", "image/png"}, Case{"a.JPG", "image/jpeg"}, Case{"b.jpeg", "image/jpeg"},
                          Case{"c.gif", "image/gif"}, Case{"notes.txt", "text/plain"}, Case{"Vellumo.log", "text/plain"},
                          Case{"x.zip", "application/zip"}, Case{"Preferences.plist", "application/xml"},
                          Case{"d.xml", "application/xml"}, Case{"e.json", "application/json"},
                          Case{"/some.dir/file", "application/octet-stream"}, Case{"/tmp/x.dir/y.Png", "image/png"},
                          Case{".png", "application/octet-stream"}, Case{"name.", "application/octet-stream"},
                          Case{"", "application/octet-stream"}}) {
        EXPECT_EQ(vellumo::mimeTypeForPathExtension(c.name), c.type) << c.name;
    }
    EXPECT_EQ(SupportAttachment("a.pdf", "x").mimeType, "application/pdf");
    // A type given by the caller wins over the one the name suggests.
    EXPECT_EQ(SupportAttachment("a.pdf", "x", QString("text/plain")).mimeType, "text/plain");
    // Equal name and content still make two attachments, told apart by id.
    EXPECT_NE(SupportAttachment("a", "x").id, SupportAttachment("a", "x").id);
}

TEST_F(DiagnosticsTest, PreAttachmentsByVersionBetaFormAndLogFiles) {
    const std::filesystem::path base(folder.path().toStdString());
    const std::filesystem::path current = base / "Vellumo.log", previous = base / "Vellumo.previous.log";
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Runs 2 x 2 x 2 x 3 = 24 combinations of version, setting, crash and number of log files.
    for (const char* version : {"1.0", "1.1b2"}) {
        for (bool betaSetting : {false, true}) {
            for (bool afterCrash : {false, true}) {
                for (int logs = 0; logs <= 2; ++logs) {
                    // The round before may have left both files behind, so each round starts
                    // without them. With logs at 1 only the current file exists, at 2 both do.
                    std::filesystem::remove(current);
                    std::filesystem::remove(previous);
                    if (logs >= 1) std::ofstream(current) << "current\n";
                    if (logs >= 2) std::ofstream(previous) << "previous\n";
                    defaults.setBool("Beta", betaSetting);
                    // Either sign makes a beta: "1.1b2" counts with the setting off, and "1.0"
                    // counts once the setting is on.
                    const bool beta = std::string(version).find('b') != std::string::npos || betaSetting;
                    const auto attachments = SupportFormPresenter::collectPreAttachments(
                        afterCrash, false, {SupportAttachment("extra.log", "x")}, version, current, previous);
                    std::vector<std::string> expected;
                    // The order is fixed: current log, previous log, then what the caller passed
                    // in. For version 1.0 with the setting off and no crash, even the caller's
                    // extra.log is dropped and the list is empty.
                    if (afterCrash || beta) {
                        if (logs >= 1) expected.push_back("Vellumo.log");
                        if (logs >= 2) expected.push_back("Vellumo.previous.log");
                        expected.push_back("extra.log");
                    }
                    // A crash alone does not attach the preferences; a beta does, and they come
                    // last.
                    if (beta) expected.push_back("Preferences.plist");
                    EXPECT_EQ(names(attachments), expected)
                        << version << " Beta=" << betaSetting << " afterCrash=" << afterCrash << " logs=" << logs;
                    for (const auto& attachment : attachments) {
                        // The test made extra.log itself, so only the collected logs have their
                        // type checked here.
                        if (attachment.filename.endsWith(".log") && attachment.filename != "extra.log") {
                            EXPECT_EQ(attachment.mimeType, "text/plain");
                        }
                    }
                }
            }
        }
    }
    // The last round leaves the setting on, and the fixture clears just the e-mail and name keys.
    defaults.removeObject("Beta");
}

TEST_F(DiagnosticsTest, PreferencesReadBack) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Covers text outside ASCII, a negative number and a list of mixed types, which have to
    // survive being written as XML and parsed again.
    defaults.setString("SupportTestText", "äöü");
    defaults.setInteger("SupportTestNumber", -3);
    defaults.setObject("SupportTestList", QVariantList{1LL, "two", true});
    const auto attachment = SupportFormPresenter::collectPreferencesAttachment();
    ASSERT_TRUE(attachment.has_value());
    EXPECT_EQ(attachment->filename, "Preferences.plist");
    EXPECT_EQ(attachment->mimeType, "application/xml");
    const auto parsed = platform::PropertyList::parse(attachment->data);
    ASSERT_TRUE(parsed.has_value());
    // Compares the whole dictionary, so a default from elsewhere that got lost or changed would
    // fail here too.
    EXPECT_EQ(*parsed, defaults.dictionaryRepresentation());
    EXPECT_EQ(parsed->value("SupportTestNumber").toLongLong(), -3);
    for (const char* key : {"SupportTestText", "SupportTestNumber", "SupportTestList"}) defaults.removeObject(key);
}

TEST_F(DiagnosticsTest, MetadataKeysPresentOrAbsent) {
    auto& standard = platform::UserDefaults::standardUserDefaults();
    auto& shared = vellumo::UserDefaultsVellumo::shared();
    // Expected in each case below, whatever the settings are.
    const std::vector<std::string> always{"App Version", "OS Version", "OS Language", "OS Region", "Hardware",
                                          "Hardware Memory", "App User UID", "XX Running Apps"};
    struct Case {
        std::string sentryURL;
        bool firstLaunch, beta, clientId;
    };
    // The rows are everything off, everything on, and a mix in which beta alone is off. Each round
    // sets or removes its keys afresh, so the second row's values cannot leak into the third.
    for (const Case& c : {Case{"", false, false, false}, Case{"https://issues.example/p?project=7", true, true, true},
                          Case{"", true, false, true}}) {
        if (c.firstLaunch) {
            standard.setString("AppFirstLaunch", "2026-01-02T03:04:05Z");
        } else {
            standard.removeObject("AppFirstLaunch");
        }
        // Stores an explicit false instead of removing the key: "App Beta" has to be left out for
        // that as well.
        standard.setBool("Beta", c.beta);
        if (c.clientId) {
            // The client id lives in the shared defaults, a different store from the standard ones
            // used above.
            shared.setString(vellumokit::AuthClientId, "C1D");
        } else {
            shared.removeObject(vellumokit::AuthClientId);
        }
        const auto metadata = vellumo::SupportFormOpener::supportFormMetadata(c.sentryURL);
        for (const auto& key : always) EXPECT_TRUE(metadata.count(key)) << key;
        EXPECT_EQ(metadata.count("App First Launch"), c.firstLaunch ? 1u : 0u);
        EXPECT_EQ(metadata.count("App Beta"), c.beta ? 1u : 0u);
        EXPECT_EQ(metadata.count("CID"), c.clientId ? 1u : 0u);
        EXPECT_EQ(metadata.count("App Sentry User URL"), c.sentryURL.empty() ? 0u : 1u);
        if (!c.sentryURL.empty()) {
            // The address already has a query, so the filter is joined with "&"; "%3A" is the
            // encoded colon. The tail becomes "?project=7&query=user%3Aid%3A" followed by the user
            // id.
            EXPECT_EQ(metadata.at("App Sentry User URL"),
                      c.sentryURL + "&query=user%3Aid%3A" + vellumo::KeshManager::sharedManager().userID());
        }
        if (c.beta) {
            EXPECT_EQ(metadata.at("App Beta"), "YES");
        }
        if (c.clientId) {
            EXPECT_EQ(metadata.at("CID"), "C1D");
        }
        EXPECT_EQ(metadata.at("App Version"), "1.0 (1)");
        EXPECT_EQ(metadata.at("App User UID"), vellumo::KeshManager::sharedManager().userID());
        // A fact the machine does not give is reported as "?", which lets the test pass on systems
        // where the lookup finds nothing.
        EXPECT_EQ(metadata.at("Hardware"), platform::SystemFacts::hardwareModel().value_or("?"));
        EXPECT_EQ(metadata.at("OS Version"), platform::SystemFacts::systemVersion().value_or("?"));
        EXPECT_TRUE(metadata.at("Hardware Memory").ends_with(" GB"));
    }
    standard.removeObject("AppFirstLaunch");
    standard.removeObject("Beta");
    shared.removeObject(vellumokit::AuthClientId);
}

TEST(SupportSystemVersion, FromOsRelease) {
    struct Case {
        const char* text;
        const char* version;  // null: none
    };
    // A version is filled up to three numbers, so "12" becomes 12.0.0, and its parts are read as
    // numbers, so 22.04 becomes 22.4.0. Double, single or no quotes are accepted. A word, four
    // parts, an empty value or a missing VERSION_ID line gives none.
    for (const Case& c : {Case{"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0"},
                          Case{"VERSION_ID=22.04\n", "22.4.0"}, Case{"VERSION_ID='3.19.1'\n", "3.19.1"},
                          Case{"ID=debian\nVERSION_CODENAME=trixie\n", nullptr}, Case{"VERSION_ID=\"rolling\"\n", nullptr},
                          Case{"VERSION_ID=1.2.3.4\n", nullptr}, Case{"VERSION_ID=\n", nullptr}, Case{"", nullptr}}) {
        const auto version = platform::SystemFacts::systemVersionFromOsRelease(c.text);
        // Handled apart because a std::string must not be built from a null pointer.
        if (c.version == nullptr) {
            EXPECT_FALSE(version.has_value()) << c.text;
        } else {
            EXPECT_EQ(version, std::optional<std::string>(c.version)) << c.text;
        }
    }
}

TEST(SupportRunningApps, OneLinePerProgramOutsideTheSystemsHelpers) {
    // The name is the last part of the path, and the question marks stand where no value is known.
    // The two system folders below give no line, nor does the call without a time.
    EXPECT_EQ(SupportFormPresenter::runningAppLine("/usr/bin/gedit", std::string("2026-05-01 09:30:00 +0000")),
              std::optional<std::string>("gedit ? | /usr/bin/gedit@(?), 2026-05-01 09:30:00 +0000"));
    EXPECT_FALSE(SupportFormPresenter::runningAppLine("/usr/lib/systemd/systemd", std::string("x")).has_value());
    EXPECT_FALSE(SupportFormPresenter::runningAppLine("/usr/libexec/gvfsd", std::string("x")).has_value());
    EXPECT_FALSE(SupportFormPresenter::runningAppLine("/usr/bin/bash", std::nullopt).has_value());

    // This test program runs, so it is listed once.
    const std::string text = SupportFormPresenter::runningAppsDescription();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // Ends before the start time, which the test cannot know beforehand.
    const std::string line = QCoreApplication::applicationName().toStdString() + " ? | " + self + "@(?), ";
    const auto first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    // Searching from one past the first hit finds a second listing, if there is one. Had the first
    // search failed, npos + 1 wraps to 0 and the search just starts over.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));
}
