/*
 * Keeps scope, breadcrumbs and session under one mutex, turns events and session updates into
 * envelopes and hands them to a transport with its own thread. The constructor moves an earlier
 * crash record aside before arming the handlers for this run; start() then posts the report of
 * that crash and the opening session update. Events of this run and of the crashed one both pass
 * through deliver(), which checks rate limits, fills gaps, asks the hook and queues the result.
 * Changes of scope or session also refresh the recorder's prepared lines, so that a later crash
 * carries them.
 */
#include "platform/crash/SentryClient.h"

#include <QSysInfo>
#include <QUuid>

#include <system_error>

#include "platform/core/BundleInfo.h"
#include "platform/core/HttpClient.h"
#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"
#include "platform/crash/CrashRecorder.h"
#include "platform/crash/SentryTransport.h"

namespace platform {
namespace {

using nlohmann::json;

const json kSdk = {{"name", "vellumo.sentry"}, {"version", "1.0"}};

// The recorder is shared by the whole process, so this names the client that installed it last. A
// client that finds another address here leaves the handlers and their lines alone.
std::atomic<const SentryClient*> gCrashHandlerOwner{nullptr};

std::string dumpJson(const json& value) {
    // Log texts are not always valid UTF-8; such bytes become U+FFFD instead of failing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Makes the text usable as one path component: "a/b" becomes "a_b", while an empty text, "." and
// ".." become "app".
std::string fileStem(std::string text) {
    for (char& c : text) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    return text.empty() || text == "." || text == ".." ? std::string("app") : text;
}

json systemContexts() {
    return {{"os",
             {{"name", QSysInfo::kernelType().toStdString()},
              {"version", QSysInfo::kernelVersion().toStdString()},
              {"pretty_name", QSysInfo::prettyProductName().toStdString()}}},
            {"device", {{"arch", QSysInfo::currentCpuArchitecture().toStdString()}}}};
}

}  // namespace

SentryClient::SentryClient(SentryOptions options) : options_(std::move(options)) {
    if (options_.dsn.empty()) {
        platformLog(kPlatformLogInfo, "Sentry: no DSN, crash reports are off");
        // transport_ stays null on this return and on the one below, and that is what isEnabled()
        // tests.
        return;
    }
    dsn_ = SentryDsn::parse(options_.dsn);
    if (!dsn_) {
        // The DSN itself holds the key: it is not repeated here.
        platformLog(kPlatformLogWarning, "Sentry: the DSN is not valid, crash reports are off");
        return;
    }
    // crashRecordPath() builds on this folder, so the default has to be in place before its first
    // use.
    if (options_.crashRecordFolder.empty()) options_.crashRecordFolder = Paths::stateHome() / "vellumo" / "crash";
    HttpClient& http = options_.httpClient ? *options_.httpClient : HttpClient::shared();
    transport_ = std::make_unique<SentryTransport>(*dsn_, http, [this] { return now(); }, options_.maxQueuedEnvelopes,
                                                   options_.requestTimeout);

    // File system errors land here instead of being thrown, so a folder that cannot be made does
    // not stop the client from being built.
    std::error_code error;
    std::filesystem::create_directories(options_.crashRecordFolder, error);
    // Only the owner gets access, since a record may hold a user id.
    std::filesystem::permissions(options_.crashRecordFolder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    // With the stem "app" the recorder writes app.crash, and a record waiting to be sent is called
    // app.crash.sending.
    const auto record = crashRecordPath();
    if (std::filesystem::exists(record, error)) {
        crashedLastRun_ = true;
        // Renamed at once: a report that cannot be sent now goes out at a later
        // start, but only this start counts as the one after the crash.
        std::filesystem::rename(record, std::filesystem::path(record.string() + ".sending"), error);
    }
    // Follows the rename because the recorder truncates its file: a crash from here on would
    // otherwise overwrite the earlier record.
    if (options_.installCrashHandlers && CrashRecorder::install(record, "")) {
        // Both marks of ownership come before the refresh, which passes nothing on without them;
        // the handlers were installed with no lines.
        gCrashHandlerOwner = this;
        ownsCrashHandlers_ = true;
        refreshCrashFields();
    }
}

void SentryClient::start() {
    // The exchange lets only the first call through, so the crash report and the session start are
    // not posted twice.
    if (!transport_ || started_.exchange(true)) return;
    std::error_code error;
    const auto sending = std::filesystem::path(crashRecordPath().string() + ".sending");
    if (std::filesystem::exists(sending, error)) {
        // On the transport's thread: the hook may take its time, start goes on.
        transport_->post([this] { sendPreviousRunReport(); });
    }
    if (options_.enableAutoSessionTracking) {
        {
            // The lock ends with this block because refreshCrashFields() takes the same mutex,
            // which is not recursive.
            std::lock_guard lock(mutex_);
            session_ = Session{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), now(), 0};
        }
        refreshCrashFields();  // a crash of this run ends this session
        transport_->post([this] { sendSessionUpdate("ok", true); });
    }
}

SentryClient::~SentryClient() {
    if (!transport_) return;
    bool hadSession = false;
    {
        std::lock_guard lock(mutex_);
        hadSession = session_.has_value();
    }
    // Posted before the shutdown, so that the final update can go out with whatever is still
    // queued.
    if (hadSession) transport_->post([this] { finishSession(); });
    // Jobs capture this and use the mutex and the session, so they have to be over while those
    // members still exist.
    transport_->shutdown();  // drains for a short while; no job of ours runs after it
    transport_.reset();
    // The handlers stay until the transport is gone, so a crash while it drains is still recorded.
    if (ownsCrashHandlers_ && gCrashHandlerOwner == this) {
        CrashRecorder::uninstall();
        gCrashHandlerOwner = nullptr;
    }
}

std::chrono::system_clock::time_point SentryClient::now() const {
    return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

std::filesystem::path SentryClient::crashRecordPath() const {
    return options_.crashRecordFolder / (fileStem(mainBundleInfo().identifier) + ".crash");
}

void SentryClient::refreshCrashFields() {
    std::map<std::string, std::string> fields{{"release", options_.releaseName}, {"environment", options_.environment}};
    {
        std::lock_guard lock(mutex_);
        if (scope_.user) fields["user"] = scope_.user->userId;
        if (session_) {
            fields["session"] = session_->sid;
            // Kept in milliseconds, the unit sendPreviousRunReport() reads back: a start 1.5
            // seconds after the epoch is stored as "1500".
            fields["session_started"] = std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(session_->started.time_since_epoch()).count());
        }
    }
    if (ownsCrashHandlers_ && gCrashHandlerOwner == this) CrashRecorder::updateFields(CrashRecorder::fieldsText(fields));
}

void SentryClient::configureScope(const std::function<void(SentryScope&)>& change) {
    if (!isEnabled()) return;
    {
        std::lock_guard lock(mutex_);
        // Runs with the mutex held, so the callback must not call addBreadcrumb(), captureEvent()
        // or other methods of this client that lock it; that would deadlock.
        change(scope_);
    }
    if (ownsCrashHandlers_) refreshCrashFields();
}

void SentryClient::setUser(std::optional<SentryUser> user) {
    configureScope([&](SentryScope& scope) { scope.setUser(std::move(user)); });
}

void SentryClient::addBreadcrumb(SentryBreadcrumb breadcrumb) {
    if (!isEnabled() || options_.maxBreadcrumbs == 0) return;
    if (breadcrumb.timestamp == std::chrono::system_clock::time_point{}) breadcrumb.timestamp = now();
    std::lock_guard lock(mutex_);
    // The oldest entries leave first: with a limit of 2, adding c to a and b leaves b and c.
    breadcrumbs_.push_back(std::move(breadcrumb));
    while (breadcrumbs_.size() > options_.maxBreadcrumbs) breadcrumbs_.pop_front();
}

// Fills in only what the event leaves empty, so values set by the caller or read from a crash
// record win over the options.
void SentryClient::prepare(SentryEvent& event, bool fromThisRun) {
    if (event.eventId.empty()) event.eventId = SentryEvent::newEventId();
    if (event.timestamp == std::chrono::system_clock::time_point{}) event.timestamp = now();
    if (event.release.empty()) event.release = options_.releaseName;
    if (event.environment.empty()) event.environment = options_.environment;
    if (event.contexts.empty()) event.contexts = systemContexts();
    std::lock_guard lock(mutex_);
    // The current user and breadcrumbs belong to this run. For the report of an earlier crash they
    // would describe the wrong one, so they are left out.
    if (fromThisRun && event.userId.empty() && scope_.user) event.userId = scope_.user->userId;
    // emplace leaves an existing key alone, so the event's own tag wins over the scope's.
    for (const auto& [key, value] : scope_.tags) event.tags.emplace(key, value);
    if (fromThisRun && event.breadcrumbs.empty()) event.breadcrumbs.assign(breadcrumbs_.begin(), breadcrumbs_.end());
}

std::optional<std::string> SentryClient::captureEvent(SentryEvent event) {
    if (!isEnabled()) return std::nullopt;
    return deliver(std::move(event), {}, true);
}

std::optional<std::string> SentryClient::captureException(SentryException exception, SentryLevel level) {
    SentryEvent event;
    event.level = level;
    event.exceptions.push_back(std::move(exception));
    return captureEvent(std::move(event));
}

std::optional<std::string> SentryClient::deliver(SentryEvent event, std::function<void(bool)> done, bool fromThisRun) {
    // Checked before the hook, so that what the service refuses now is neither
    // marked as reported nor announced.
    if (transport_->isRateLimited({"error"}) || transport_->isRateLimited({"default"})) {
        platformLog(kPlatformLogInfo, "Sentry: event dropped, the service asked to wait");
        if (done) done(false);
        return std::nullopt;
    }
    // The hook receives the completed event, and what it returns is what gets sent, including the
    // id handed back to the caller.
    prepare(event, fromThisRun);
    if (options_.beforeSend) {
        std::optional<SentryEvent> kept = options_.beforeSend(std::move(event));
        if (!kept) {
            // A refusal by the hook settles the event: true lets the crash record be removed,
            // whereas the rate limit above passes false and keeps it for a later start.
            if (done) done(true);
            return std::nullopt;
        }
        event = std::move(*kept);
    }
    std::optional<json> session;
    {
        std::lock_guard lock(mutex_);
        // Counted after the hook, so an event it refused does not add to the errors that the next
        // session update reports.
        if (session_ && (event.level == SentryLevel::error || event.level == SentryLevel::fatal)) ++session_->errors;
    }
    json payload = event.toJson();
    payload["sdk"] = kSdk;
    SentryEnvelope envelope;
    // The id is read from the event after the hook, so the envelope header and the payload agree
    // on it.
    envelope.body = envelopeFor(payload, std::nullopt, event.eventId);
    envelope.categories = {"error"};
    envelope.done = std::move(done);
    if (!transport_->send(std::move(envelope))) return std::nullopt;
    return event.eventId;
}

void SentryClient::post(std::function<void()> job) {
    if (transport_) transport_->post(std::move(job));
}

// Without a transport nothing can be waiting, which counts as flushed.
bool SentryClient::flush(std::chrono::milliseconds timeout) { return !transport_ || transport_->flush(timeout); }

// Builds the body line by line: one header for the envelope, then for each item its own header and
// its payload.
std::string SentryClient::envelopeFor(const std::optional<json>& event, const std::optional<json>& session,
                                      const std::string& eventId) const {
    json header = {{"sent_at", SentryEvent::timestampText(now())}, {"sdk", kSdk}};
    if (!eventId.empty()) header["event_id"] = eventId;
    std::string body = dumpJson(header) + "\n";
    auto addItem = [&](const char* type, const json& payload) {
        // Serialised before its header, because length counts the bytes of the final text,
        // replaced characters included. The payload {"a":1} gives 7; the line break after it is
        // not counted.
        std::string bytes = dumpJson(payload);
        json itemHeader = {{"type", type}, {"length", bytes.size()}};
        if (std::string_view(type) == "event") itemHeader["content_type"] = "application/json";
        body += dumpJson(itemHeader) + "\n" + bytes + "\n";
    };
    if (event) addItem("event", *event);
    if (session) addItem("session", *session);
    return body;
}

json SentryClient::sessionJson(const std::string& sid, std::chrono::system_clock::time_point started,
                               const std::string& status, bool init, int errors, const std::string& userId,
                               const std::string& release) const {
    auto current = now();
    json session = {{"sid", sid},
                    {"init", init},
                    {"started", SentryEvent::timestampText(started)},
                    {"timestamp", SentryEvent::timestampText(current)},
                    {"status", status},
                    {"errors", errors},
                    {"attrs", {{"release", release}, {"environment", options_.environment}}}};
    if (!userId.empty()) session["did"] = userId;
    // Any status but "ok" ends the session and so carries a duration. If the clock was set back,
    // say from 10 s at the start to 7 s now, it is 0 rather than -3.
    if (status != "ok") {
        session["duration"] =
            std::max(0.0, std::chrono::duration<double>(current - started).count());
    }
    return session;
}

void SentryClient::sendSessionUpdate(const std::string& status, bool init) {
    std::optional<json> session;
    {
        std::lock_guard lock(mutex_);
        // endSession() and the destructor may both post an ending; the second finds no session and
        // sends nothing.
        if (!session_) return;
        session = sessionJson(session_->sid, session_->started, status, init, session_->errors,
                              scope_.user ? scope_.user->userId : std::string(), options_.releaseName);
    }
    // The lock is already released here, so the transport is not called while the mutex is held.
    if (transport_->isRateLimited({"session"})) return;
    SentryEnvelope envelope;
    envelope.body = envelopeFor(std::nullopt, session, "");
    envelope.categories = {"session"};
    transport_->send(std::move(envelope));
}

void SentryClient::endSession() {
    if (!transport_) return;
    transport_->post([this] { finishSession(); });
}

void SentryClient::finishSession() {
    // Has to come before the reset, since the update reads its id, start and error count from
    // session_.
    sendSessionUpdate("exited", false);
    {
        std::lock_guard lock(mutex_);
        session_.reset();
    }
    refreshCrashFields();  // a crash after this belongs to no session
}

void SentryClient::sendPreviousRunReport() {
    const auto sending = std::filesystem::path(crashRecordPath().string() + ".sending");
    auto record = CrashRecorder::read(sending);
    std::error_code error;
    if (!record) {
        platformLog(kPlatformLogWarning, "Sentry: the crash record of an earlier run cannot be read; removed");
        // The file would fail to parse again at the next start, so it is not kept for another try.
        std::filesystem::remove(sending, error);
        return;
    }
    SentryEvent event;
    event.level = SentryLevel::fatal;
    // Time, release and environment come from the record, so that prepare() does not put in those
    // of this run. It still fills a value that is missing or empty.
    event.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(record->time));
    if (auto it = record->fields.find("release"); it != record->fields.end()) event.release = it->second;
    if (auto it = record->fields.find("environment"); it != record->fields.end()) event.environment = it->second;
    if (auto it = record->fields.find("user"); it != record->fields.end()) event.userId = it->second;
    SentryException exception;
    exception.type = record->name;
    exception.value = record->description;
    exception.handled = false;
    // Signal 0 marks a record written through terminateWithRecord(); the event then gets no signal
    // number.
    exception.mechanism = record->signal != 0 ? "signalhandler" : "terminate";
    if (record->signal != 0) exception.signal = record->signal;
    event.exceptions.push_back(std::move(exception));
    if (auto it = record->fields.find("session"); it != record->fields.end() && !it->second.empty()) {
        // The crashed run's session ends as crashed.
        auto started = std::chrono::system_clock::time_point(std::chrono::milliseconds(
            std::atoll(record->fields.count("session_started") ? record->fields["session_started"].c_str() : "0")));
        // init is false because this update continues a session the crashed run had begun under
        // the same id; the one error is the crash itself.
        json session = sessionJson(it->second, started, "crashed", false, 1, event.userId, event.release);
        SentryEnvelope envelope;
        envelope.body = envelopeFor(std::nullopt, session, "");
        envelope.categories = {"session"};
        // Goes straight to the transport, so the hook is not asked about the session. When
        // sessions are rate limited this update is dropped and the event below is still tried.
        if (!transport_->isRateLimited({"session"})) transport_->send(std::move(envelope));
    }
    // The file goes only once the event is reported as settled; otherwise it stays for a later
    // start. The path is captured by value because the callback may run after this method has
    // returned.
    deliver(std::move(event), [sending](bool delivered) {
        std::error_code removeError;
        if (delivered) std::filesystem::remove(sending, removeError);
    }, false);
}

}  // namespace platform
