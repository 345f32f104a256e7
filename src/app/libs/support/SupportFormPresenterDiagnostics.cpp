// What a support request carries besides the user's words.
#include <QLocale>

#include <exception>

#include "app/libs/app_crash/CappedFileReader.h"
#include "app/libs/app_crash/KeshManager.h"
#include "app/libs/support/SupportFormPresenter.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/PropertyList.h"
#include "platform/core/SystemFacts.h"
#include "platform/core/UserDefaults.h"

namespace vellumo {
namespace {

// Sends "?" for an empty value, so that a field that could not be read still shows up in the
// request.
std::string orUnknown(const std::string& text) { return text.empty() ? std::string("?") : text; }

// Gives the type outright, so a log counts as plain text whatever its extension. A missing path
// and an unreadable file both yield nothing, and the caller goes on with the other log.
std::optional<SupportAttachment> logAttachment(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    // The newest lines matter most: a long log is cut from its start.
    std::optional<QByteArray> bytes =
        CappedFileReader::read(*path, CappedFileReader::kDefaultCap, CappedFileReader::Overflow::keepTail);
    if (!bytes) return std::nullopt;
    return SupportAttachment(QString::fromStdString(path->filename().string()), std::move(*bytes),
                             QStringLiteral("text/plain"));
}

}  // namespace

std::string SupportFormPresenter::systemMachineName() {
    return platform::SystemFacts::hardwareModel().value_or("?");
}

// "/usr/bin/vim" with the start text "10:02" gives "vim ? | /usr/bin/vim@(?), 10:02"; the question
// marks are fixed parts of the line.
std::optional<std::string> SupportFormPresenter::runningAppLine(const std::string& executable,
                                                                const std::optional<std::string>& started) {
    // The system's own helpers stand where the other platform's own
    // applications stood, and stay out; so does a program without a start.
    if (!started || executable.empty()) return std::nullopt;
    // rfind from position 0 tests the start only, so "/opt/usr/lib/x" stays in the list. The
    // closing slash of each prefix keeps "/usr/libfoo/x" in as well.
    if (executable.rfind("/usr/lib/", 0) == 0 || executable.rfind("/usr/libexec/", 0) == 0) return std::nullopt;
    const std::size_t slash = executable.rfind('/');
    // A path without a slash is its own name; one that ends in a slash has an empty name and shows
    // "?".
    const std::string name = orUnknown(slash == std::string::npos ? executable : executable.substr(slash + 1));
    return name + " ? | " + executable + "@(?), " + *started;
}

std::string SupportFormPresenter::runningAppsDescription() {
    std::string text;
    // An exception ends the list but not the request: the lines gathered before it are still
    // returned.
    try {
        for (const auto& program : KeshManager::sharedManager().runningPrograms()) {
            const std::optional<std::string> line = runningAppLine(program.executable, program.started);
            if (!line) continue;
            // The break goes before each line but the first, so skipped programs leave no blank
            // lines and the text has no trailing one.
            if (!text.empty()) text += "\n";
            text += *line;
        }
    } catch (const std::exception&) {
        // What was read so far is all there is.
    }
    return text;
}

// Collects the fields shared by the forms that start from it; supportFormMetadata adds its own
// keys to the returned value. Unknown version, language, region and hardware fields are sent as
// "?", whereas "App First Launch" and "App Beta" are left out when they do not apply.
SupportMetadata SupportFormPresenter::buildCommonMetadata() {
    SupportMetadata metadata;
    const platform::BundleInfo& info = platform::mainBundleInfo();
    // Version 2.1 with build 345 gives "2.1 (345)"; with neither known it is "? (?)".
    metadata["App Version"] = orUnknown(info.shortVersion) + " (" + orUnknown(info.build) + ")";
    metadata["OS Version"] = platform::SystemFacts::systemVersion().value_or("?");
    const QLocale locale = QLocale::system();
    const QStringList languages = locale.uiLanguages();
    // The list is ordered by preference, so its front is the language the user wants first, which
    // need not match the region below.
    metadata["OS Language"] = languages.isEmpty() ? std::string("?") : orUnknown(languages.front().toStdString());
    const QLocale::Territory territory = locale.territory();
    metadata["OS Region"] = territory == QLocale::AnyTerritory
                                ? std::string("?")
                                : orUnknown(QLocale::territoryToCode(territory).toStdString());
    metadata["Hardware"] = systemMachineName();
    KeshManager& manager = KeshManager::sharedManager();
    // A negative reading becomes "0 GB". The literal is 0LL because std::max needs both arguments
    // to have one type.
    metadata["Hardware Memory"] = std::to_string(std::max(0LL, manager.systemPhysicalMemoryInGB())) + " GB";
    metadata["App User UID"] = manager.userID();
    auto& standard = platform::UserDefaults::standardUserDefaults();
    const QVariant firstLaunch = standard.objectForKey("AppFirstLaunch");
    if (firstLaunch.typeId() == QMetaType::QString) metadata["App First Launch"] = firstLaunch.toString().toStdString();
    // The key is sent only when the default is on, so its absence covers both off and never set.
    if (standard.boolForKey("Beta")) metadata["App Beta"] = "YES";
    metadata["XX Running Apps"] = runningAppsDescription();
    return metadata;
}

std::vector<SupportAttachment> SupportFormPresenter::collectLogAttachments() {
    auto& log = keshkit::KeshLog::sharedObject();
    return collectLogAttachments(log.pathOfCurrentLogFile(), log.pathOfPreviousLogFile());
}

std::vector<SupportAttachment> SupportFormPresenter::collectLogAttachments(
    const std::optional<std::filesystem::path>& current, const std::optional<std::filesystem::path>& previous) {
    std::vector<SupportAttachment> attachments;
    // The order here is the order in the form: current log first, then the previous one. Either
    // may drop out, so the result holds zero to two entries.
    for (const auto& path : {current, previous}) {
        if (auto attachment = logAttachment(path)) attachments.push_back(std::move(*attachment));
    }
    return attachments;
}

// Takes over everything dictionaryRepresentation returns, without a filter, so a value newly
// stored in the defaults can end up in a request.
std::optional<SupportAttachment> SupportFormPresenter::collectPreferencesAttachment() {
    const QVariantMap values = platform::UserDefaults::standardUserDefaults().dictionaryRepresentation();
    QByteArray xml = platform::PropertyList::toXml(values);
    if (xml.isEmpty()) return std::nullopt;  // could not be serialised
    return SupportAttachment(QStringLiteral("Preferences.plist"), std::move(xml), QStringLiteral("application/xml"));
}

bool SupportFormPresenter::isBeta() { return isBeta(platform::mainBundleInfo().shortVersion); }

bool SupportFormPresenter::isBeta(std::string_view shortVersion) {
    // The test minds case: "2.0b3" is a beta by its version, while "2.0B3" is one only if the
    // "Beta" default is on.
    if (shortVersion.find('b') != std::string_view::npos) return true;
    return platform::UserDefaults::standardUserDefaults().boolForKey("Beta");
}

// Fills in the running app's version and the logger's two paths; the overload below makes the
// decisions.
std::vector<SupportAttachment> SupportFormPresenter::collectPreAttachments(
    bool attachLogs, bool attachPrefs, std::vector<SupportAttachment> extraLogAttachments) {
    auto& log = keshkit::KeshLog::sharedObject();
    return collectPreAttachments(attachLogs, attachPrefs, std::move(extraLogAttachments),
                                 platform::mainBundleInfo().shortVersion, log.pathOfCurrentLogFile(),
                                 log.pathOfPreviousLogFile());
}

std::vector<SupportAttachment> SupportFormPresenter::collectPreAttachments(
    bool attachLogs, bool attachPrefs, std::vector<SupportAttachment> extraLogAttachments,
    std::string_view shortVersion, const std::optional<std::filesystem::path>& currentLog,
    const std::optional<std::filesystem::path>& previousLog) {
    std::vector<SupportAttachment> attachments;
    // A beta gets logs and preferences whatever the flags say. The extra attachments hang on the
    // log condition too: outside a beta with attachLogs false they are dropped, even if the caller
    // passed some.
    if (attachLogs || isBeta(shortVersion)) {
        for (auto& attachment : collectLogAttachments(currentLog, previousLog)) attachments.push_back(std::move(attachment));
        for (auto& attachment : extraLogAttachments) attachments.push_back(std::move(attachment));
    }
    // Preferences come last, after the logs and the extras. If they cannot be serialised, the list
    // simply ends without them.
    if (attachPrefs || isBeta(shortVersion)) {
        if (auto preferences = collectPreferencesAttachment()) attachments.push_back(std::move(*preferences));
    }
    return attachments;
}

}  // namespace vellumo
