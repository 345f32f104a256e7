#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/extension/ActionHost.h"
#include "platform/ui/UserNotificationCenter.h"

namespace vellumo {

// What an action program tells the user when no terminal shows its lines (a
// file manager started it): once work on a file takes longer than `patience`,
// a notification of the progress, updated as files finish; at the end one
// notification that names each result, or each failure with its reason, in
// place of the progress. Without a notification service the centre logs once
// and the work goes on. Lives on the main thread.
class ActionNotifications : public QObject {
public:
    ActionNotifications(QString actionTitle, std::size_t fileCount, platform::UserNotificationCenter& center,
                        std::chrono::milliseconds patience = std::chrono::seconds(2));

    void fileBegan(const std::string& argument);
    void fileEnded(const std::string& argument, const platform::ActionHost::FileOutcome& outcome);
    // Delivers the closing notification and waits, up to `limit`, until the
    // service has it, so that the program may exit.
    void finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The texts (for tests): the progress while `current` is worked on, and
    // the closing title and body.
    QString progressText(const std::string& current) const;
    QString closingTitle() const;
    QString closingText() const;

    // A file's name as the user sees it in a notification: the last part of
    // the path, control characters escaped.
    static QString displayName(const std::string& argument);

private:
    struct Finished {
        std::string argument;
        platform::ActionHost::FileOutcome outcome;
    };
    void deliver(const QString& title, const QString& text);

    QString title_;
    std::size_t fileCount_;
    platform::UserNotificationCenter& center_;
    QTimer patience_;
    std::string current_;
    std::vector<Finished> finished_;
    // The identifier of the notification on the screen, which the next one replaces.
    QString shown_;
    int sent_ = 0;
};

}  // namespace vellumo
