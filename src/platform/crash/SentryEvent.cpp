/*
 * Turns an event held in memory into the two shapes it leaves in: a JSON payload for the service
 * and a short line for the log. The payload uses one text form for the event's own time and for
 * those of its breadcrumbs, and wraps exceptions and breadcrumbs in objects with a "values" array.
 * Making an id stores nothing, so the caller has to assign it to the event.
 */
#include "platform/crash/SentryEvent.h"

#include <QUuid>

#include <ctime>

namespace platform {

std::string SentryEvent::newEventId() {
    // Id128 leaves out braces and dashes, which gives exactly the 32 digits that eventId holds.
    return QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
}

std::string SentryEvent::timestampText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // For 1500 ms after the epoch the whole seconds are 1 and the remainder is 500, so the text is
    // 1970-01-01T00:00:01.500Z.
    auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    // gmtime_r gives UTC, as the final Z promises, and fills our own struct, so threads can format
    // times at once.
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis % 1000));
    return buffer;
}

// Leaves out the user id, tags, extra and contexts, so these do not reach a log line this way.
std::string SentryEvent::description() const {
    std::string text = "SentryEvent(eventId=" + eventId + ", level=" + std::string(sentryLevelName(level));
    if (message) text += ", message=" + *message;
    for (const auto& exception : exceptions) text += ", exception=" + exception.type + ": " + exception.value;
    text += ", release=" + release + ")";
    return text;
}

nlohmann::json SentryEvent::toJson() const {
    using nlohmann::json;
    // These four keys are written in any case; the ones below are left out when they hold nothing.
    json event = {{"event_id", eventId},
                  {"timestamp", timestampText(timestamp)},
                  {"platform", "native"},
                  {"level", sentryLevelName(level)}};
    if (!logger.empty()) event["logger"] = logger;
    if (message) event["message"] = {{"formatted", *message}};
    if (!release.empty()) event["release"] = release;
    if (!environment.empty()) event["environment"] = environment;
    if (!userId.empty()) event["user"] = {{"id", userId}};
    if (!tags.empty()) event["tags"] = tags;
    if (!extra.empty()) event["extra"] = extra;
    if (!contexts.empty()) event["contexts"] = contexts;
    if (!exceptions.empty()) {
        json values = json::array();
        for (const auto& exception : exceptions) {
            json mechanism = {{"type", exception.mechanism}, {"handled", exception.handled}};
            // For a signal the exception type doubles as the signal's name, for example number 11
            // with name "SIGSEGV".
            if (exception.signal) mechanism["meta"] = {{"signal", {{"number", *exception.signal}, {"name", exception.type}}}};
            values.push_back({{"type", exception.type}, {"value", exception.value}, {"mechanism", mechanism}});
        }
        event["exception"] = {{"values", values}};
    }
    if (!breadcrumbs.empty()) {
        json values = json::array();
        for (const auto& crumb : breadcrumbs) {
            json item = {{"timestamp", timestampText(crumb.timestamp)}, {"level", sentryLevelName(crumb.level)}};
            if (!crumb.category.empty()) item["category"] = crumb.category;
            if (!crumb.message.empty()) item["message"] = crumb.message;
            if (!crumb.data.empty()) item["data"] = crumb.data;
            values.push_back(std::move(item));
        }
        event["breadcrumbs"] = {{"values", values}};
    }
    return event;
}

}  // namespace platform
