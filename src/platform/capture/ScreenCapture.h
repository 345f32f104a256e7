#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace platform {

// An interactive screen capture into a PNG file, where the user picks what to
// capture. The desktop portal's Screenshot when the portal runs or can be
// started on the session bus (its file is copied to the target and left where
// the portal put it); otherwise the first installed of gnome-screenshot,
// spectacle, maim and scrot, run with an argument list. Asynchronous, one
// capture at a time; main thread only.
class ScreenCapture : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";

    enum class Status { captured, cancelled, failed };
    struct Result {
        Status status = Status::failed;
        // What ran: the tool's arguments, or {"portal", "interactive"}.
        QStringList arguments;
        // Why it failed or was cancelled, for a log line; empty when captured.
        QString reason;
    };
    using Completion = std::function<void(const Result&)>;

    struct Tool {
        QString program;  // absolute path
        QStringList arguments;
    };

    explicit ScreenCapture(QObject* parent = nullptr);
    // Ends a running tool; the completion of a capture still running is not called.
    ~ScreenCapture() override;

    // Starts a capture into the file at `target` (a path). The completion
    // runs once, on the main thread, after this has returned. False, and no
    // completion, while a capture runs.
    bool start(const QString& target, Completion completion);
    bool isRunning() const { return running_; }

    // The portal has an owner on the session bus or can be activated there.
    static bool portalAvailable();
    // The first installed tool (QStandardPaths::findExecutable) and its
    // arguments for the target, or none.
    static std::optional<Tool> findTool(const QString& target);

private Q_SLOTS:
    void portalResponded(uint response, const QVariantMap& results);

private:
    void startPortal();
    void startTool(const Tool& tool);
    void listenForResponse(const QString& path);
    void stopListening();
    void finish(Status status, QString reason = {});

    bool running_ = false;
    QString target_;
    Completion completion_;
    QStringList arguments_;
    QString requestPath_;
    QPointer<QProcess> process_;
    QPointer<QDBusPendingCallWatcher> call_;
    QPointer<QDBusServiceWatcher> portalWatcher_;
};

}  // namespace platform
