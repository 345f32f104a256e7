/*
 * Checks for updates on top of platform::SoftwareUpdater, choosing between a release and a beta
 * feed and describing this installation in the feed's parameters. shared creates one updater
 * through make, which calls start only after the object is complete. start sets the delegate, the
 * feed and the other settings before the first background check. The stored feed address links the
 * later calls: check sets it, and feedURL reads it back to tell whether a beta check is under way.
 * Facts about the machine come through replaceable functions.
 */
#include "app/libs/app/Updater.h"

#include <sys/utsname.h>

#include <QLocale>
#include <QString>

#include "app/libs/app_crash/KeshManager.h"
#include "app/libs/extensions/DebugMode.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/ProductWebHost.h"
#include "platform/core/SystemFacts.h"
#include "platform/core/UserDefaults.h"

namespace vellumo {
namespace {

// Used for log lines only, where a missing address shows as "nil".
std::string absoluteText(const std::optional<QUrl>& url) {
    return url ? url->toString(QUrl::FullyEncoded).toStdString() : std::string("nil");
}

// Keeps the scheme, host and port of the base and replaces the rest. A base without a host gives
// none, since no feed could be reached from it.
std::optional<QUrl> feedAt(const QUrl& base, const char* path) {
    if (!base.isValid() || base.host().isEmpty()) return std::nullopt;
    QUrl url = base;
    url.setPath(QString::fromLatin1(path));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// For the debug log only: quotes inside a value are not escaped, so the text is not meant to be
// parsed.
std::string describe(const platform::FeedParameters& parameters) {
    std::string text = "[";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) text += ", ";
        text += "[\"key\": \"" + parameters[i].key + "\", \"value\": \"" + parameters[i].value + "\"]";
    }
    return text + "]";
}

}  // namespace

Updater::Sources Updater::systemSources() {
    // Functions are stored instead of values, so each fact is looked up when it is asked for.
    return Sources{
        [] { return isDebugMode(); },
        [] { return platform::SystemFacts::hardwareModel(); },
        [] { return platform::SystemFacts::systemVersion(); },
    };
}

Updater* Updater::shared() {
    // Main thread only, from the update commands.
    static const std::unique_ptr<Updater> instance = []() -> std::unique_ptr<Updater> {
        // The static is set once, so a null result from the first call also stays for the rest of
        // the process.
        const std::optional<QUrl> base = platform::ProductWebHost::url(QStringLiteral("/"));
        if (!base) return nullptr;
        return make(platform::mainBundleInfo(), *base);
    }();
    return instance.get();
}

std::unique_ptr<Updater> Updater::make(const platform::BundleInfo& bundle, const QUrl& base, Sources sources) {
    // Callers must expect null: a bundle that cannot be updated gets no updater at all.
    if (!platform::SoftwareUpdater::canUpdate(bundle)) return nullptr;
    std::unique_ptr<Updater> updater(new Updater(bundle, base, std::move(sources)));
    // Kept out of the constructor because it registers this object as delegate and begins a check,
    // whose callbacks need a finished object.
    updater->start();
    return updater;
}

Updater::Updater(const platform::BundleInfo& bundle, const QUrl& base, Sources sources)
    : platform::SoftwareUpdater(bundle),
      updateURL_(feedAt(base, kReleasePath)),
      updateBetaURL_(feedAt(base, kBetaPath)),
      sources_(std::move(sources)) {}

void Updater::start() {
    const bool beta = isBeta();
    log().info(std::string(kComponent) + " init for " + releaseName() + ", isBeta = " + (beta ? "true" : "false"));
    if (beta) {
        // An empty source function counts as debug off, as calling it would throw.
        const bool debug = sources_.debugMode && sources_.debugMode();
        if (debug) log().info("🐞 Dynamic Debug mode activated!");
        log().info(std::string("\n🐞 You may toggle additional debug features in Preferences, General: set Debug to ") +
                   (debug ? "false" : "true") + "\n");
    }
    setDelegate(this);
    // Must come before the background check at the end, which would otherwise begin without this
    // feed.
    setFeedURL(beta ? updateBetaURL_ : updateURL_);
    setUserAgentString(releaseName());
    setSendsSystemProfile(false);
    setAutomaticallyDownloadsUpdates(
        platform::UserDefaults::standardUserDefaults().boolForKey(kAutomaticallyDownloadsKey));
    setAutomaticallyChecksForUpdates(true);
    // The interval is one minute for a beta and four minutes otherwise.
    setUpdateCheckInterval(std::chrono::seconds(beta ? 60 : 240));
    checkForUpdatesInBackground();
}

std::optional<QUrl> Updater::feedURL() {
    // Names the base class explicitly, because a plain call would come back to this method without
    // end.
    const std::optional<QUrl> stored = platform::SoftwareUpdater::feedURL();
    // A beta build or a beta check reads the beta feed.
    if (isBeta() || stored == updateBetaURL_) {
        log().info(std::string(kComponent) + " feedURL = " + absoluteText(updateBetaURL_));
        return updateBetaURL_;
    }
    log().info(std::string(kComponent) + " feedURL = " + absoluteText(stored));
    // With no stored address the release feed is the fallback.
    return stored ? stored : updateURL_;
}

void Updater::setFeedURL(std::optional<QUrl> url) { platform::SoftwareUpdater::setFeedURL(std::move(url)); }

void Updater::check(bool beta) {
    // The address is set anew on each call, so a check without beta returns to the release feed
    // after a beta check, unless the build or the setting is beta.
    setFeedURL(beta || isBeta() ? updateBetaURL_ : updateURL_);
    log().debug("check for updates: " + absoluteText(feedURL()));
    checkForUpdates();
}

platform::FeedParameters Updater::feedParametersForUpdater(platform::SoftwareUpdater&, bool) {
    // Built for each request, so a changed language or a newly stored client id is picked up
    // without a restart.
    return buildFeedParameters();
}

// start has already switched the automatic checks on, so no question is needed.
bool Updater::updaterShouldPromptForPermissionToCheckForUpdates(platform::SoftwareUpdater&) { return false; }

// For example, version 3.1 with build 42 ends in "@3.1+42" after the identifier. The same text
// serves as the user agent and as the "rn" parameter.
std::string Updater::releaseName() const {
    const platform::BundleInfo& info = bundle();
    return info.identifier + "@" + info.shortVersion + "+" + info.build;
}

bool Updater::isBeta() const {
    return updaterIsBeta(bundle().shortVersion, platform::UserDefaults::standardUserDefaults());
}

bool Updater::updaterIsBeta() {
    return updaterIsBeta(platform::mainBundleInfo().shortVersion, platform::UserDefaults::standardUserDefaults());
}

// One lower-case b anywhere is enough, as in "3.0b2"; the stored setting makes any other version a
// beta too.
bool Updater::updaterIsBeta(std::string_view shortVersion, const platform::UserDefaults& standard) {
    // Case matters: "3.0B2" is no beta by itself.
    return shortVersion.find('b') != std::string_view::npos || standard.boolForKey(kBetaKey);
}

std::string Updater::hardwareModel() const {
    const std::optional<std::string> model = sources_.hardwareModel ? sources_.hardwareModel() : std::nullopt;
    if (!model) return {};
    std::string text = *model;
    // The text may carry a terminator and bytes behind it; it is cut at the first one, so none of
    // that reaches the feed.
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    // Firmware texts are not always UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string Updater::kernelVersion(std::string_view release) {
    std::string numbers[3] = {"0", "0", "0"};
    std::size_t index = 0;
    std::string part;
    std::size_t i = 0;
    for (; i <= release.size() && index < 3; ++i) {
        // One extra round past the end sees a terminator, which closes the last number: without it
        // "6.1" would lose its 1.
        const char c = i < release.size() ? release[i] : '\0';
        if (c >= '0' && c <= '9') {
            part += c;
            continue;
        }
        // Two dots in a row end the reading, so "6..1" gives 6.0.0.
        if (part.empty()) break;
        numbers[index++] = part;
        part.clear();
        if (c != '.') break;
    }
    if (index == 0) return {};
    return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

std::string Updater::osVersionString() const {
    if (sources_.systemVersion) {
        // The kernel's release is only the fallback when the source has no answer.
        if (std::optional<std::string> version = sources_.systemVersion()) return *version;
    }
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return kernelVersion(names.release);
}

platform::FeedParameters Updater::buildFeedParameters() {
    const QLocale locale = QLocale::system();
    const QStringList languages = locale.uiLanguages();
    std::string language = languages.isEmpty() ? std::string() : languages.front().toStdString();
    // "C" is the locale without a language, so it is reported as English, as is an empty list.
    if (language.empty() || language == "C") language = "en";
    std::string region;
    if (locale.territory() != QLocale::AnyTerritory) region = QLocale::territoryToCode(locale.territory()).toStdString();
    // Keeps the parameter filled when the locale names no territory.
    if (region.empty()) region = "XX";
    const platform::BundleInfo& info = bundle();

    platform::FeedParameters parameters{
        {"rn", releaseName()},
        {"os", osVersionString()},
        {"lang", language},
        {"locale", locale.name().toStdString()},
        {"regio", region},
        {"model", hardwareModel()},
        {"version", info.shortVersion.empty() ? std::string("0.0") : info.shortVersion},
        {"build", info.build.empty() ? std::string("0") : info.build},
    };
    // This pair is left out when no client id is stored, whereas the pairs above are present in
    // each request, some of them possibly with an empty value.
    if (std::optional<std::string> clientID = UserDefaultsVellumo::shared().stringForKey(vellumokit::AuthClientId)) {
        parameters.push_back({"cid", *clientID});
    }
    parameters.push_back({"aid", KeshManager::sharedManager().userID()});
    log().debug("feed URL: " + absoluteText(feedURL()) + " feedParameters: " + describe(parameters));
    return parameters;
}

}  // namespace vellumo
