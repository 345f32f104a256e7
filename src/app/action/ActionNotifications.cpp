/*
 * Turns the start and end of the work on each file into desktop notifications. fileBegan() arms a
 * single-shot timer, fileEnded() disarms it and records the outcome, and finish() sums up the
 * recorded outcomes. Progress and closing text both go through deliver(), which chains each
 * notification to the one before it. The timer fires only while this object's thread runs an event
 * loop.
 */
#include "app/action/ActionNotifications.h"

#include <QCoreApplication>
#include <QStringList>
#include <filesystem>

namespace vellumo {
namespace {

using Status = platform::ActionHost::Status;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString files(std::size_t count) {
    return count == 1 ? QStringLiteral("1 file") : QString::number(count) + QStringLiteral(" files");
}

}  // namespace

ActionNotifications::ActionNotifications(QString actionTitle, std::size_t fileCount,
                                         platform::UserNotificationCenter& center, std::chrono::milliseconds patience)
    : title_(std::move(actionTitle)), fileCount_(fileCount), center_(center) {
    patience_.setSingleShot(true);
    patience_.setInterval(patience);
    // The lambda reads current_ when the timer fires, so the text names the file in work at that
    // moment.
    connect(&patience_, &QTimer::timeout, this, [this] { deliver(title_, progressText(current_)); });
}

QString ActionNotifications::displayName(const std::string& argument) {
    std::string name = std::filesystem::path(argument).filename().string();
    if (name.empty()) name = argument;
    return fromUtf8(platform::ActionHost::printable(name));
}

void ActionNotifications::fileBegan(const std::string& argument) {
    current_ = argument;
    // Starting a running timer restarts it, so the patience is counted anew for each file.
    patience_.start();
}

void ActionNotifications::fileEnded(const std::string& argument, const platform::ActionHost::FileOutcome& outcome) {
    patience_.stop();
    // Recorded before the text below is built, so the count includes this file: after the second
    // of three it reads "2 of 3 files done".
    finished_.push_back({argument, outcome});
    current_.clear();
    // A progress on the screen follows the files; none is started for a quick one.
    if (!shown_.isEmpty() && finished_.size() < fileCount_) deliver(title_, progressText({}));
}

QString ActionNotifications::progressText(const std::string& current) const {
    QStringList lines;
    if (!finished_.empty()) {
        lines << QStringLiteral("%1 of %2 done").arg(finished_.size()).arg(files(fileCount_));
    }
    if (!current.empty()) lines << QStringLiteral("Working on %1…").arg(displayName(current));
    return lines.join(QLatin1Char('\n'));
}

QString ActionNotifications::closingTitle() const {
    std::size_t failed = 0;
    for (const auto& file : finished_) failed += file.outcome.status == Status::failed ? 1 : 0;
    // Tested first, so an empty list gives "done" although 0 also equals its size. One failure
    // among two files gives ": 1 of 2 files failed".
    if (failed == 0) return title_ + QStringLiteral(": done");
    if (failed == finished_.size()) return title_ + QStringLiteral(": failed");
    return title_ + QStringLiteral(": %1 of %2 failed").arg(failed).arg(files(finished_.size()));
}

QString ActionNotifications::closingText() const {
    QStringList lines;
    for (const auto& file : finished_) {
        const QString name = displayName(file.argument);
        const auto& outcome = file.outcome;
        // A result beside its file by its name; anything else as the terminal says it.
        if (outcome.status == Status::done && outcome.message.rfind("replaced", 0) != 0) {
            // rfind() with position 0 can match only at the start, so the condition tests for a
            // prefix.
            lines << name + QStringLiteral(" → ") + displayName(outcome.destination.string());
        } else {
            lines << name + QStringLiteral(": ") + fromUtf8(platform::ActionHost::printable(outcome.message));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void ActionNotifications::deliver(const QString& title, const QString& text) {
    platform::UserNotification notification;
    // The process id keeps programs that run side by side apart, the counter the notifications of
    // one program.
    notification.identifier = QStringLiteral("action-%1-%2").arg(QCoreApplication::applicationPid()).arg(++sent_);
    // Must be read before shown_ takes the new identifier below; it is empty for the first
    // notification.
    notification.replacesIdentifier = shown_;
    notification.title = title;
    notification.informativeText = text;
    notification.hasActionButton = false;
    shown_ = notification.identifier;
    center_.deliverNotification(std::move(notification));
}

void ActionNotifications::finish(std::chrono::milliseconds limit) {
    // A timer left running could put a progress text in place of the closing one during the wait.
    patience_.stop();
    deliver(closingTitle(), closingText());
    center_.waitUntilDelivered(limit);
}

}  // namespace vellumo
