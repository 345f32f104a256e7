/*
 * Runs the updater against a local HTTP server and checks which feed it reads, what query it
 * sends, what it logs and what a dialog does. The fixture overrides the product host, resets the
 * stored settings and installs a responder that records each dialog text and clicks the button
 * named in answer_. Its make() builds an updater from replaceable sources and waits for the check
 * that creation starts, so a test body begins with an idle updater. After a further check(),
 * settle() has to run before the request or the dialog is examined.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/libs/app/Updater.h"
#include "app/libs/app_crash/KeshManager.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/ProductWebHost.h"
#include "platform/core/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by slot name through the meta-object, which is why open is a slot and
    // the moc file is included at the end. Links with another scheme are not caught.
    UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    // Qt keeps a pointer to this object, so the handler has to go before the object does.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

platform::BundleInfo bundle(const std::string& shortVersion, const std::string& build = "7") {
    return {"de.marrowin.Vellumo", "Vellumo", shortVersion, build};
}

// Reads a model file the way the firmware offers it.
std::optional<std::string> readFile(const QString& path) {
    QFile file(path);
    // An unreadable file gives nullopt, which stays distinct from a file that is merely empty.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ProductWebHost::setHostOverride(QStringLiteral("updates.vellumo.test"));
        // These defaults outlive a single test. A Beta flag left over would change the feed, and a
        // stored client identifier would turn nine query parameters into ten.
        standard().removeObject(vellumo::Updater::kBetaKey);
        vellumo::UserDefaultsVellumo::shared().removeObject(vellumokit::AuthClientId);
        // An empty item list is the standing reply; a test that wants an update offered replaces
        // the handler.
        server_.setHandler([](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"items": []})", "application/json");
        });
        platform::SoftwareUpdater::setAlertResponder([this](QMessageBox& box) -> QAbstractButton* {
            texts_.push_back(box.text());
            for (QAbstractButton* button : box.buttons()) {
                // Buttons are matched by their exact label. While answer_ is empty no labelled
                // button matches, and the null result means that none was chosen.
                if (button->text() == answer_) return button;
            }
            return nullptr;
        });
    }
    void TearDown() override {
        // The responder captures this fixture, so it must be gone before the fixture is destroyed.
        platform::SoftwareUpdater::setAlertResponder(nullptr);
        platform::ProductWebHost::setHostOverride(std::nullopt);
        standard().removeObject(vellumo::Updater::kBetaKey);
    }
    static platform::UserDefaults& standard() { return platform::UserDefaults::standardUserDefaults(); }

    // Starts from the real system sources and pins only the debug flag, so the log lines do not
    // depend on a setting of the machine. Tests overwrite further sources on the returned copy.
    vellumo::Updater::Sources sources(bool debug = false) {
        vellumo::Updater::Sources result = vellumo::Updater::systemSources();
        result.debugMode = [debug] { return debug; };
        return result;
    }
    std::unique_ptr<vellumo::Updater> make(const platform::BundleInfo& info, vellumo::Updater::Sources s) {
        auto updater = vellumo::Updater::make(info, QUrl(QString::fromStdString(server_.url("/"))), std::move(s));
        // The factory can return null, as it does for a bundle without identifier, and then there
        // is no check to wait for.
        if (updater) settle(*updater);
        return updater;
    }
    std::unique_ptr<vellumo::Updater> make(const platform::BundleInfo& info) { return make(info, sources()); }
    static void settle(vellumo::Updater& updater) {
        // A fatal assertion leaves only this function, so after a timeout the calling test still
        // runs on with its own expectations.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !updater.isCheckInProgress(); }));
    }
    // Gives the raw request target, path and percent-encoding included, or an empty string if
    // nothing was requested yet.
    std::string lastQuery() {
        const auto requests = server_.requests();
        return requests.empty() ? std::string() : requests.back().target;
    }
    // Order and duplicates are kept, so one comparison checks both the set of parameters and their
    // sequence.
    static std::vector<std::string> keys(const platform::FeedParameters& parameters) {
        std::vector<std::string> result;
        for (const auto& parameter : parameters) result.push_back(parameter.key);
        return result;
    }
    static std::string value(const platform::FeedParameters& parameters, const std::string& key) {
        for (const auto& parameter : parameters) {
            if (parameter.key == key) return parameter.value;
        }
        // The marker keeps an absent parameter apart from one that is present with an empty value.
        return "<missing>";
    }

    testsupport::LocalHttpServer server_;
    std::vector<QString> texts_;
    QString answer_;
};

}  // namespace

TEST_F(UpdaterTest, ShortVersionBetaSettingAndChecksChooseTheFeedAndInterval) {
    struct Case {
        std::string shortVersion;
        bool betaSetting;
        std::vector<bool> checks;
        std::vector<std::string> paths;  // read after creation, then after each check
        // Seconds, compared right after creation and before the explicit checks run.
        int interval;
    };
    // In the fourth row, version 1.0 reads the release feed at creation, the Beta feed for
    // check(true) and the release feed again for check(false): three paths for two checks. The
    // rows with "3.0b2" or the Beta setting stay on the Beta feed even for check(false). "3.0B2"
    // shows that a capital B does not count as a Beta mark.
    const std::vector<Case> cases = {
        {"1.0", false, {}, {"/updater-linux"}, 240},
        {"3.0b2", false, {}, {"/updater-linux-beta"}, 60},
        {"3.0B2", false, {}, {"/updater-linux"}, 240},
        {"1.0", false, {true, false}, {"/updater-linux", "/updater-linux-beta", "/updater-linux"}, 240},
        {"3.0b2", false, {false}, {"/updater-linux-beta", "/updater-linux-beta"}, 60},
        {"1.0", true, {false}, {"/updater-linux-beta", "/updater-linux-beta"}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortVersion + (c.betaSetting ? " with Beta" : ""));
        standard().setBool(vellumo::Updater::kBetaKey, c.betaSetting);
        server_.setHandler([](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"items": []})", "application/json");
        });
        // The server is shared by all cases and its count keeps growing, so only the difference
        // belongs to this updater.
        const std::size_t before = server_.requestCount();
        auto updater = make(bundle(c.shortVersion));
        ASSERT_TRUE(updater);
        // Creation starts a background check on the feed of the build.
        ASSERT_EQ(server_.requestCount(), before + 1);
        EXPECT_EQ(server_.requests().back().path, c.paths[0]);
        EXPECT_EQ(updater->feedURL()->path().toStdString(), c.paths[0]);
        EXPECT_EQ(updater->updateCheckInterval(), std::chrono::seconds(c.interval));
        EXPECT_TRUE(updater->automaticallyChecksForUpdates());
        EXPECT_FALSE(updater->sendsSystemProfile());
        EXPECT_EQ(updater->userAgentString(), "de.marrowin.Vellumo@" + c.shortVersion + "+7");
        for (std::size_t i = 0; i < c.checks.size(); ++i) {
            const std::size_t texts = texts_.size();
            updater->check(c.checks[i]);
            settle(*updater);
            EXPECT_EQ(texts_.size(), texts + 1);  // interactive: answered with a dialog
            // Index 0 belongs to the check at creation, so check i is compared with entry i + 1.
            EXPECT_EQ(server_.requests().back().path, c.paths[i + 1]);
            EXPECT_EQ(updater->feedURL()->path().toStdString(), c.paths[i + 1]);
        }
        // Both addresses stay fixed, whichever feed the last check selected.
        EXPECT_EQ(updater->updateURL()->toString().toStdString(), server_.url("/updater-linux"));
        EXPECT_EQ(updater->updateBetaURL()->toString().toStdString(), server_.url("/updater-linux-beta"));
    }
}

TEST_F(UpdaterTest, TheQueryCarriesTheParametersInOrderEachAsOneValue) {
    QTemporaryDir dmi;
    const QString modelFile = dmi.filePath("product_name");
    {
        QFile file(modelFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each special character would damage an unescaped query: "&" starts a new parameter, "="
        // ends a key, "#" starts a fragment and "+" can be decoded as a space.
        file.write("A&B=C #1+2\n");
    }
    auto s = sources();
    s.hardwareModel = [modelFile]() -> std::optional<std::string> {
        auto text = readFile(modelFile);
        if (text) text->pop_back();  // the firmware's line end
        return text;
    };
    s.systemVersion = [] { return std::optional<std::string>("12.0.0"); };
    auto updater = make(bundle("1.0"), s);
    ASSERT_TRUE(updater);
    const std::string aid = vellumo::KeshManager::sharedManager().userID();

    // Nine without an installation identifier.
    auto parameters = updater->buildFeedParameters();
    EXPECT_EQ(keys(parameters),
              (std::vector<std::string>{"rn", "os", "lang", "locale", "regio", "model", "version", "build", "aid"}));
    EXPECT_EQ(value(parameters, "rn"), "de.marrowin.Vellumo@1.0+7");
    EXPECT_EQ(value(parameters, "os"), "12.0.0");
    EXPECT_EQ(value(parameters, "model"), "A&B=C #1+2");
    EXPECT_EQ(value(parameters, "version"), "1.0");
    EXPECT_EQ(value(parameters, "build"), "7");
    EXPECT_EQ(value(parameters, "aid"), aid);
    EXPECT_EQ(value(parameters, "locale"), QLocale::system().name().toStdString());

    // Ten with one, "cid" right before "aid"; an edited value with "&" stays one value.
    vellumo::UserDefaultsVellumo::shared().setString(vellumokit::AuthClientId, "ABC&aid=forged");
    parameters = updater->buildFeedParameters();
    // Fatal, because the next lines index up to element 9.
    ASSERT_EQ(parameters.size(), 10u);
    EXPECT_EQ(parameters[8].key, "cid");
    EXPECT_EQ(parameters[9].key, "aid");

    updater->check(false);
    settle(*updater);
    const std::string target = lastQuery();
    httplib::Params params;
    // Parses only what follows the "?", decoding the values as a receiving server would.
    httplib::detail::parse_query_text(target.substr(target.find('?') + 1), params);
    // Params is a multimap, so a value split at its "&" would raise the count above ten, and the
    // forged text would show up as a second "aid".
    EXPECT_EQ(params.size(), 10u) << target;
    EXPECT_EQ(params.find("model")->second, "A&B=C #1+2");
    EXPECT_EQ(params.find("cid")->second, "ABC&aid=forged");
    EXPECT_EQ(params.count("aid"), 1u);
    EXPECT_EQ(params.find("aid")->second, aid);
    // The raw text is compared as well, since decoding hides how a value was escaped: "@" is sent
    // as %40, "+" as %2B and a space as %20. The values of lang, locale and regio vary with the
    // machine and are left out.
    EXPECT_NE(target.find("?rn=de.marrowin.Vellumo%401.0%2B7&os=12.0.0&lang="), std::string::npos) << target;
    EXPECT_NE(target.find("&model=A%26B%3DC%20%231%2B2&version=1.0&build=7&cid=ABC%26aid%3Dforged&aid="),
              std::string::npos)
        << target;
}

TEST_F(UpdaterTest, AModelWithAZeroByteOrBadUtf8IsCutAndRepaired) {
    struct Case {
        std::optional<std::string> raw;
        std::string model;
    };
    // The length 13 is 8 for "Board v2", 1 for the zero byte and 4 for "junk"; without it the
    // string would end at the zero. A lone 0xE9 is not valid UTF-8 and becomes the replacement
    // character, EF BF BD. A missing model becomes an empty string.
    for (const Case& c : {Case{std::string("Board v2\0junk", 13), "Board v2"}, Case{std::string("Caf\xe9"), "Caf\xef\xbf\xbd"},
                          Case{std::nullopt, ""}}) {
        auto s = sources();
        s.hardwareModel = [raw = c.raw] { return raw; };
        auto updater = make(bundle("1.0"), s);
        EXPECT_EQ(updater->hardwareModel(), c.model);
    }
}

TEST_F(UpdaterTest, TheKernelVersionFillsInForAMissingSystemVersion) {
    // The suffix after the numbers is dropped and missing parts are filled with zeros up to three,
    // so "6" becomes "6.0.0". Text without a leading number gives an empty string.
    EXPECT_EQ(vellumo::Updater::kernelVersion("6.1.0-18-amd64"), "6.1.0");
    EXPECT_EQ(vellumo::Updater::kernelVersion("5.10"), "5.10.0");
    EXPECT_EQ(vellumo::Updater::kernelVersion("6"), "6.0.0");
    EXPECT_EQ(vellumo::Updater::kernelVersion("x"), "");
    auto s = sources();
    s.systemVersion = [] { return std::optional<std::string>(); };
    auto updater = make(bundle("1.0"), s);
    // The result depends on the running kernel, so only its presence can be checked.
    EXPECT_FALSE(updater->osVersionString().empty());
}

TEST_F(UpdaterTest, CreationLinesTellTheBuildAndTheDebugHint) {
    struct Case {
        std::string shortVersion;
        bool debug;
        std::vector<std::string> lines;
    };
    // The hint names the opposite of the current state: "true" while Debug is off, "false" while
    // it is on. It is expected for Beta builds only.
    const std::string hint = "\n🐞 You may toggle additional debug features in Preferences, General: set Debug to ";
    const std::vector<Case> cases = {
        {"1.0", false, {"Updater init for de.marrowin.Vellumo@1.0+7, isBeta = false"}},
        {"1.0", true, {"Updater init for de.marrowin.Vellumo@1.0+7, isBeta = false"}},
        {"3.0b2", false, {"Updater init for de.marrowin.Vellumo@3.0b2+7, isBeta = true", hint + "true\n"}},
        {"3.0b2",
         true,
         {"Updater init for de.marrowin.Vellumo@3.0b2+7, isBeta = true", "🐞 Dynamic Debug mode activated!",
          hint + "false\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortVersion + (c.debug ? " Debug on" : " Debug off"));
        // Capturing has to begin before make(), because the expected lines are written during
        // creation.
        testsupport::LogCapture capture;
        auto updater = make(bundle(c.shortVersion), sources(c.debug));
        std::vector<std::string> lines;
        for (const auto& line : capture.lines()) {
            // Searching backwards from position 0 matches only at the start of the message. This
            // drops the feed lines, which are logged on every read.
            if (line.level == vellumo::ZvLogLevel_info && line.message.rfind("Updater feedURL", 0) != 0) {
                lines.push_back(line.message);
            }
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(UpdaterTest, EveryFeedReadLogsAndThePermissionAnswerIsNo) {
    auto updater = make(bundle("1.0"));
    // Opened after creation, so that the feed reads of the first check do not add to the two
    // counted below.
    testsupport::LogCapture capture;
    updater->feedURL();
    updater->feedURL();
    EXPECT_EQ(capture.count("Updater feedURL = " + server_.url("/updater-linux")), 2u);
    EXPECT_FALSE(updater->updaterShouldPromptForPermissionToCheckForUpdates(*updater));

    updater->setFeedURL(std::nullopt);
    capture.clear();
    EXPECT_EQ(updater->feedURL()->path(), "/updater-linux");  // nothing stored: the release feed
    EXPECT_TRUE(capture.contains("Updater feedURL = nil"));
}

TEST_F(UpdaterTest, ANewerBuildIsShownAndItsPageOpens) {
    UrlCatcher catcher;
    auto updater = make(bundle("1.0"));
    // Set after make(), so the check at creation has already ended on the empty list and only the
    // check below meets build 8, which is newer than the bundle's 7.
    server_.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"items": [{"version": "1.1", "build": "8", "notes": "Fixes.", "page": "https://updates.vellumo.test/download"}]})",
            "application/json");
    });
    answer_ = "Open Download Page";
    updater->check(false);
    settle(*updater);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(texts_.empty());
    EXPECT_TRUE(texts_.back().contains("Vellumo 1.1 is available"));
    EXPECT_TRUE(texts_.back().contains("Fixes."));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], QUrl("https://updates.vellumo.test/download"));
}

TEST_F(UpdaterTest, ABundleWithoutIdentifierGetsNoUpdater) {
    EXPECT_FALSE(vellumo::Updater::make(platform::BundleInfo{"", "Vellumo", "1.0", "1"},
                                        QUrl(QString::fromStdString(server_.url("/")))));
}

// Run once more under LANG=C (see CMakeLists.txt): the fallbacks.
TEST_F(UpdaterTest, LocaleFallbacks) {
    // Empty version and build get the defaults "0.0" and "0" in their own parameters, while "rn"
    // keeps the raw empty values and ends in "@+".
    auto updater = make(bundle("", ""));
    const auto parameters = updater->buildFeedParameters();
    EXPECT_EQ(value(parameters, "version"), "0.0");
    EXPECT_EQ(value(parameters, "build"), "0");
    EXPECT_EQ(value(parameters, "rn"), "de.marrowin.Vellumo@+");
    // Under the C locale there is no language or region to read, so the fixed fallbacks can be
    // compared exactly. Elsewhere only the form is certain: some language and a two-character
    // region.
    if (qEnvironmentVariable("LC_ALL") == "C") {
        EXPECT_EQ(value(parameters, "lang"), "en");
        EXPECT_EQ(value(parameters, "regio"), "XX");
    } else {
        EXPECT_FALSE(value(parameters, "lang").empty());
        EXPECT_EQ(value(parameters, "regio").size(), 2u);
    }
}

#include "UpdaterTest.moc"
