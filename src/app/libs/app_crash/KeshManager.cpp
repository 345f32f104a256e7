/*
 * Starts crash reporting and stands between the crash service and the user. configureWithSentryDSN
 * comes first: it writes the machine's details to the log, starts the SDK and installs beforeSend,
 * which drops problem texts already seen and queues an alert for new ones. Alerts appear one at a
 * time on the main thread, and their comment button leads back to the application delegate's
 * support form, whose metadata enrichSupportInfo fills. mutex_ guards the state shared between
 * threads, while the alert queue has no lock and relies on the main thread.
 */
#include "app/libs/app_crash/KeshManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSysInfo>
#include <QThread>
#include <QtGlobal>

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <set>
#include <sstream>
#include <vector>

#include "app/libs/app_crash/KeshAppDelegate.h"
#include "app/libs/app_crash/KeshSentryLogHandler.h"
#include "kits/keshkit/DateHelpers.h"
#include "kits/keshkit/Kesh.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/keshkit/TextHelpers.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/crash/SentrySDK.h"

#ifndef VELLUMO_ANALYTICS_DASHBOARD_URL
#define VELLUMO_ANALYTICS_DASHBOARD_URL ""
#endif

namespace vellumo {
namespace {

constexpr const char* kUserIDKey = "AppUserID";
constexpr const char* kFirstLaunchKey = "AppFirstLaunch";
constexpr const char* kTable = "KeshManager";
constexpr const char* kCrashServiceAddress = "https://sentry.io";
constexpr const char* kSupportAfterCrash = "doShowSupportFormAfterCrash";
constexpr const char* kSupport = "doShowSupportForm";

keshkit::KeshLog& kesh() { return keshkit::KeshLog::sharedObject(); }

// The system log: standard error and, through Qt's message handler, the journal.
void systemLog(const std::string& text) { qInfo("%s", text.c_str()); }

std::string bundleName() {
    const std::string& name = platform::mainBundleInfo().name;
    return name.empty() ? std::string("Vellumo") : name;
}

bool isBetaVersion() { return keshkit::contains(platform::mainBundleInfo().shortVersion, "b"); }

QString managerText(const char* key) { return platform::lc(QString::fromUtf8(key), QString::fromUtf8(kTable)); }

// Whether the object has the action slot "<name>(QObject*)".
bool respondsTo(QObject* object, const char* name) {
    if (object == nullptr) return false;
    // Qt stores signatures in normalised form, so the name is normalised before the lookup.
    // Methods declared in base classes are found too.
    const QByteArray signature = QMetaObject::normalizedSignature((std::string(name) + "(QObject*)").c_str());
    return object->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

std::string osVersionText() {
    return QSysInfo::prettyProductName().toStdString() + ", kernel " + QSysInfo::kernelVersion().toStdString();
}

}  // namespace

KeshManager& KeshManager::sharedManager() {
    static KeshManager* manager = new KeshManager();  // lives until exit: late threads may log
    return *manager;
}

// May run more than once: the first-launch date is kept, the set of seen problems starts afresh,
// the log handler is replaced and the quit hook is not added again. Exceptions raised while
// reporting is set up end in the log, so the application still starts.
void KeshManager::configureWithSentryDSN(const std::string& dsn, std::optional<std::string> projectURLString,
                                         std::optional<std::map<std::string, std::string>> tags) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Written once, in UTC; later launches find the key and leave the date alone.
    if (!defaults.stringForKey(kFirstLaunchKey)) {
        defaults.setString(kFirstLaunchKey, keshkit::ISO8601String(QDateTime::currentDateTimeUtc()).toStdString());
        defaults.synchronize();
    }
    {
        std::lock_guard lock(mutex_);
        projectURLString_ = std::move(projectURLString);
    }
    try {
        {
            std::lock_guard lock(mutex_);
            // Starts an empty set, so a problem reported under an earlier configuration can be
            // reported again.
            seenProblems_.emplace();
        }
        const std::string name = bundleName();
        systemLog(name + " app started: releaseName=" + releaseID() + " userID=" + userID());

        kesh().info(name + " app started");
        kesh().info("  Release:   " + releaseID());
        kesh().info("  ID:        " + userID());
        kesh().info("  Machine:   " + systemMachine());
        kesh().info("  OS:        " + osVersionText());
        const long long memoryBytes = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
        kesh().info("  Memory:    " +
                    QLocale::system().formattedDataSize(memoryBytes, 0, QLocale::DataSizeTraditionalFormat).toStdString());
        kesh().info("  CPUs:      " + std::to_string(QThread::idealThreadCount()));

        std::function<void(platform::SentryOptions&)> hook;
        platform::SentryClock clock;
        {
            // Copied under the lock and used after it, so that neither the SDK nor the hook runs
            // while mutex_ is held; beforeSend needs the same mutex.
            std::lock_guard lock(mutex_);
            hook = optionsHook_;
            clock = clock_;
        }
        const std::string release = releaseID();
        // The lambda borrows local variables by reference, so it must not be kept beyond this
        // call. The callback it stores in beforeSend holds only the manager, which is never
        // destroyed.
        platform::SentrySDK::start([&](platform::SentryOptions& options) {
            options.debug = false;
            options.enableCoreDataTracing = false;
            options.enableAutoPerformanceTracing = false;
            // Sessions are tracked for betas only; the hook on aboutToQuit below closes them.
            options.enableAutoSessionTracking = isBetaVersion();
            options.enableGraphQLOperationTracking = false;
            options.enableFileIOTracing = false;
            options.enableNetworkTracking = false;
            options.enableNetworkBreadcrumbs = false;
            options.enableSwizzling = false;
            options.enableAutoBreadcrumbTracking = false;
            options.enableMetricKit = false;
            options.enableTimeToFullDisplayTracing = false;
            options.sendDefaultPii = false;
            options.tracesSampleRate = 0;
            options.enableAppHangTracking = false;
            options.releaseName = release;
            options.environment = environmentID();
            options.dsn = dsn;
            options.beforeSend = [this](platform::SentryEvent event) { return beforeSend(std::move(event)); };
            options.clock = clock;
            // Runs last, so a test can override any option set above.
            if (hook) hook(options);
        });

        platform::SentrySDK::setUser(platform::SentryUser{userID()});

        const bool crashed = platform::SentrySDK::crashedLastRun();
        {
            std::lock_guard lock(mutex_);
            didCrashLastTime_ = crashed;
        }
        if (crashed) kesh().info("Did crash last time");

        // Added only after the SDK has started, so on a first configuration the start-up lines
        // above do not pass through this handler.
        auto handler = std::make_shared<KeshSentryLogHandler>(clock);
        std::shared_ptr<KeshSentryLogHandler> previous;
        {
            std::lock_guard lock(mutex_);
            // The swap happens under the lock, while removing the old handler and adding the new
            // one happen outside it.
            previous = std::exchange(logHandler_, handler);
        }
        if (previous) kesh().removeLogHandler(previous);  // a second configuration must not double the events
        kesh().addLogHandler(handler);

        if (tags) {
            platform::SentrySDK::configureScope([&](platform::SentryScope& scope) { scope.setTags(*tags); });
        }

        QCoreApplication* app = QCoreApplication::instance();
        // Connected at most once per application run, however often reporting is configured;
        // resetForTesting leaves the flag set as well.
        if (app != nullptr && !quitHooked_) {
            quitHooked_ = true;
            // A beta's session ends with the application, while the report can still go out.
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
                platform::SentrySDK::endSession();
                // Gives pending reports up to two seconds, which may delay quitting by as much.
                platform::SentrySDK::flush(std::chrono::milliseconds(2000));
            });
        }
        // className gives the name with its namespace, so this text has to follow any renaming of
        // the class or the namespace. Reporting is already running; a mismatch only logs an error.
        if (app == nullptr || std::string(app->metaObject()->className()) != "vellumo::KeshApplication") {
            kesh().error("Replace QApplication by KeshApplication in the program's main");
        }

        kesh().info(std::string("Sentry setup complete. Learn more about crash reporting and bug tracking at ") +
                    kCrashServiceAddress);
    } catch (const std::exception& exception) {
        kesh().logFatal(exception.what(), __FILE__, __func__, __LINE__, std::nullopt);
    } catch (...) {
        kesh().logFatal("unknown exception", __FILE__, __func__, __LINE__, std::nullopt);
    }
}

// Returns the cached identifier, else the stored one, else makes a new one and stores it. The
// defaults are read and written outside the lock, and the second check under the lock makes all
// threads agree on one value.
std::string KeshManager::userID() {
    {
        std::lock_guard lock(mutex_);
        if (userID_) return *userID_;
    }
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    std::optional<std::string> stored = defaults.stringForKey(kUserIDKey);
    // An empty stored value counts as missing and is replaced by a new identifier.
    if (stored && stored->empty()) stored.reset();
    std::string id;
    {
        std::lock_guard lock(mutex_);
        if (userID_) return *userID_;  // another thread was quicker
        id = stored ? *stored : keshkit::Kesh::uidShort();
        userID_ = id;
    }
    // Only the thread that made the new identifier gets here with nothing stored; one that lost
    // the race has already returned.
    if (!stored) {
        defaults.setString(kUserIDKey, id);
        defaults.synchronize();
    }
    return id;
}

bool KeshManager::didCrashLastTime() const {
    std::lock_guard lock(mutex_);
    return didCrashLastTime_;
}

std::string KeshManager::releaseID() const {
    const auto& info = platform::mainBundleInfo();
    return info.identifier + "@" + info.shortVersion + "+" + info.build;
}

// Called by the SDK before an event goes out; returning none drops the event. A problem text
// passes once per configuration. The alert is only queued here, so the event is returned without
// waiting for the user's answer.
std::optional<platform::SentryEvent> KeshManager::beforeSend(platform::SentryEvent event) {
    kesh().info("Should send? Event = " + event.description());
    std::string problem;
    if (event.message && !event.message->empty()) {
        // The text is the key for spotting repeats. Events without a message share one of the two
        // fixed texts below, so a second one with the same text counts as seen.
        problem = *event.message;
    } else if (platform::SentrySDK::crashedLastRun()) {
        problem = platform::lccWithArguments(QStringLiteral("%@ crashed in the previous run"),
                                             {QString::fromStdString(bundleName())}, QString::fromUtf8(kTable))
                      .toStdString();
    } else {
        problem = managerText("An error occured").toStdString();
    }
    systemLog("Sentry to send: " + problem);
    bool seen = false;
    {
        // The test and the insertion are one step, whatever thread sends.
        std::lock_guard lock(mutex_);
        // The set is absent after resetForTesting, and an event may still arrive before the next
        // configuration.
        if (!seenProblems_) seenProblems_.emplace();
        // insert reports false in its second part when the text was already there, which makes
        // seen true.
        seen = !seenProblems_->insert(problem).second;
    }
    if (seen) {
        kesh().info("Do not send, already seen");
        return std::nullopt;
    }
    askUserConsentWithMessage(problem);
    kesh().info("Will send bug report with eventId=" + event.eventId);
    return event;
}

void KeshManager::askUserConsentWithMessage(const std::string& message) {
    // Events may come from any thread, but a message box belongs to the main one. The message is
    // copied into the closure because the caller returns at once.
    platform::MainQueue::async([this, message] {
        pendingAlerts_.push_back(message);
        showNextAlert();
    });
}

void KeshManager::showNextAlert() {
    // The open alert runs its own event loop, in which further queued messages can arrive here;
    // they stay in the queue until it closes.
    if (alertShowing_ || pendingAlerts_.empty()) return;
    std::string message = std::move(pendingAlerts_.front());
    pendingAlerts_.pop_front();
    alertShowing_ = true;
    runConsentAlert(message);
    alertShowing_ = false;
    // Posts the next alert instead of looping, so other waiting events get a turn between two
    // alerts.
    if (!pendingAlerts_.empty()) platform::MainQueue::async([this] { showNextAlert(); });
}

void KeshManager::runConsentAlert(const std::string& message) {
    QObject* delegate = KeshAppDelegate::applicationDelegate();
    // The buttons depend on what the delegate offers: without either support slot there is none
    // for adding a comment. With both, the after-crash slot is used.
    const bool afterCrash = respondsTo(delegate, kSupportAfterCrash);
    const bool plain = respondsTo(delegate, kSupport);

    QMessageBox alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setWindowTitle(QString::fromStdString(bundleName()));
    alert.setText(managerText("support.titleError"));
    alert.setInformativeText(managerText("support.infoError") +
                             keshkit::sliceFrom(QString::fromStdString(message), 0, 255));
    QPushButton* withComment = nullptr;
    if (afterCrash || plain) {
        withComment = alert.addButton(managerText("support.buttonOkWithComment"), QMessageBox::AcceptRole);
    }
    QPushButton* confirm = nullptr;
    // A beta offers only the comment button and Cancel.
    if (!isBetaVersion()) confirm = alert.addButton(managerText("support.buttonOk"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert.addButton(platform::lc(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    // Falls back in this order, so there is a default button even when Cancel is the only one.
    alert.setDefaultButton(withComment ? withComment : (confirm ? confirm : cancel));
    alert.setEscapeButton(cancel);

    AlertResponder responder;
    {
        // Copied out so that the lock is free while the alert is open; other threads may need
        // mutex_ in the meantime.
        std::lock_guard lock(mutex_);
        responder = alertResponder_;
    }
    QAbstractButton* answer = nullptr;
    if (responder) {
        answer = responder(alert);
    } else {
        alert.exec();
        answer = alert.clickedButton();
    }
    // The other buttons just close the alert; only the comment button has a further effect.
    if (withComment == nullptr || answer != withComment) return;
    const char* action = afterCrash ? kSupportAfterCrash : kSupport;
    // Posted so that this function can return and its alert is gone before the form opens. The
    // action points to a constant, so it outlives the call.
    platform::MainQueue::async([action] {
        QObject* target = KeshAppDelegate::applicationDelegate();
        // The delegate may have been replaced or destroyed since the alert was built, so it is
        // looked up and checked again.
        if (respondsTo(target, action)) {
            QMetaObject::invokeMethod(target, action, Qt::DirectConnection, Q_ARG(QObject*, nullptr));
        }
    });
}

std::string KeshManager::systemMachine() const {
    utsname name{};
    if (uname(&name) != 0) {
        kesh().error("System Info Error: uname failed");
        return "";
    }
    // The kernel's text is taken as UTF-8; bytes that are not become U+FFFD.
    return QString::fromUtf8(name.machine).toStdString();
}

// Whole GiB, rounded down: 4,000,000 pages of 4096 bytes are about 15.26 GiB and give 15. The
// result is -1 when the system does not tell.
long long KeshManager::systemPhysicalMemoryInGB() const {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return -1;
    return static_cast<long long>(pages) * pageSize / (1LL << 30);
}

std::vector<KeshManager::RunningProgram> KeshManager::runningPrograms() const {
    // The desktop has no list of running applications: the programs this user
    // runs stand for it, each once, named by its executable, with its start time.
    std::vector<RunningProgram> programs;
    const uid_t me = getuid();
    const long ticks = sysconf(_SC_CLK_TCK);
    long long bootTime = 0;
    {
        // The "btime" entry holds the boot time in seconds since the epoch. If it cannot be read,
        // bootTime stays 0 and the programs are listed without start times.
        std::ifstream stat("/proc/stat");
        std::string key;
        while (stat >> key) {
            if (key == "btime") {
                stat >> bootTime;
                break;
            }
        }
    }
    std::vector<long long> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const long long pid = entry.toLongLong(&numeric);
        // Only the numeric folders under /proc are processes.
        if (numeric) pids.push_back(pid);
    }
    // In numeric order, the lowest process number stands for an executable that runs several
    // times.
    std::sort(pids.begin(), pids.end());
    std::set<std::string> seen;
    for (long long pid : pids) {
        const QString folder = QStringLiteral("/proc/") + QString::number(pid);
        if (QFileInfo(folder).ownerId() != me) continue;
        const QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        // The link is empty when the process has ended meanwhile or has no readable executable;
        // such entries are skipped, as are repeats.
        if (executable.isEmpty() || !seen.insert(executable.toStdString()).second) continue;
        RunningProgram program{executable.toStdString(), std::nullopt};
        std::ifstream stat((folder + QStringLiteral("/stat")).toStdString());
        std::string line;
        if (std::getline(stat, line) && ticks > 0 && bootTime > 0) {
            // Field 22 (start time in clock ticks) follows the parenthesised name.
            auto close = line.rfind(')');
            // The name may itself contain spaces and parentheses, so the search is for the last
            // ")". Skipping it and the space after it makes field 3 the first one read.
            std::istringstream rest(close == std::string::npos ? std::string() : line.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 22 && rest >> field; ++i) {
                if (i == 22) {
                    // The ticks count from boot: with a boot time of 1700000000, 123456 ticks at
                    // 100 per second add 1234 seconds, giving "2023-11-14 22:33:54 +0000".
                    const long long seconds = bootTime + std::atoll(field.c_str()) / ticks;
                    program.started = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))
                                          .toStdString();
                }
            }
        }
        programs.push_back(std::move(program));
    }
    return programs;
}

// One line per program, sorted without regard to case. If collecting fails, the text of the
// exception is returned in place of the list.
std::string KeshManager::runningApplicationsBundleIdentifiers() const {
    try {
        std::vector<std::string> entries;
        for (const RunningProgram& program : runningPrograms()) {
            const std::string name = QFileInfo(QString::fromStdString(program.executable)).fileName().toStdString();
            // Gives for example "foo (null) | /usr/bin/foo@((null)), 2023-11-14 22:33:54 +0000";
            // an unknown start time also reads "(null)".
            entries.push_back(name + " (null) | " + program.executable + "@((null)), " +
                              program.started.value_or("(null)"));
        }
        std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
        });
        std::string text;
        for (const auto& entry : entries) {
            if (!text.empty()) text += "\n";
            text += entry;
        }
        return text;
    } catch (const std::exception& exception) {
        return exception.what();
    }
}

// Adds to the caller's map and returns the same one, overwriting equal keys. After an exception
// the entries made so far stay.
std::map<std::string, std::string>& KeshManager::enrichSupportInfo(std::map<std::string, std::string>& info) {
    try {
        std::optional<std::string> project;
        {
            std::lock_guard lock(mutex_);
            project = projectURLString_;
        }
        // The escapes stand for "user:id:". Because the text is joined with "&", the project
        // address must already have a query part.
        if (project) info["App Sentry User URL"] = *project + "&query=user%3Aid%3A" + userID();
        info["App User UID"] = userID();
        const std::string dashboard = VELLUMO_ANALYTICS_DASHBOARD_URL;
        // Decoded, the parameter is the JSON object {"aid":"<user ID>"}.
        if (!dashboard.empty()) info["App Plausible Updates"] = dashboard + "?props=%7B%22aid%22%3A%22" + userID() + "%22%7D";
        info["Hardware Memory"] = std::to_string(systemPhysicalMemoryInGB()) + " GB";
        info["XX Running Apps"] = runningApplicationsBundleIdentifiers();
    } catch (const std::exception& exception) {
        kesh().warning(std::string("Exception ") + exception.what());
    }
    return info;
}

void KeshManager::crash() { platform::SentrySDK::crash(); }

// An empty responder brings back the real modal alert.
void KeshManager::setAlertResponderForTesting(AlertResponder responder) {
    std::lock_guard lock(mutex_);
    alertResponder_ = std::move(responder);
}

void KeshManager::setClockForTesting(platform::SentryClock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void KeshManager::setOptionsHookForTesting(std::function<void(platform::SentryOptions&)> hook) {
    // Takes effect at the next configureWithSentryDSN, as does the clock; a running SDK is not
    // changed.
    std::lock_guard lock(mutex_);
    optionsHook_ = std::move(hook);
}

// Forgets the cached state but not the stored defaults, so userID finds the same identifier again.
// The test responder, clock and hook stay in place.
void KeshManager::resetForTesting() {
    std::shared_ptr<KeshSentryLogHandler> handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(logHandler_);
        userID_.reset();
        didCrashLastTime_ = false;
        projectURLString_.reset();
        seenProblems_.reset();
    }
    // The handler was moved out under the lock and is removed after it, as in
    // configureWithSentryDSN.
    if (handler) kesh().removeLogHandler(handler);
    platform::SentrySDK::close();
    // The queue is not guarded by mutex_, so this function belongs on the main thread.
    pendingAlerts_.clear();
}

}  // namespace vellumo
