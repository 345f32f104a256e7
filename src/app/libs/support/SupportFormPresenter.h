#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/libs/support/SupportAttachment.h"
#include "app/libs/support/SupportFormConfig.h"
#include "app/libs/support/SupportMetadata.h"

namespace vellumo {

// Shows support forms in windows of their own and gathers what a request
// carries. The instance holds the newest form window; each form's Cancel
// and OK close that form's own window. Main thread only.
class SupportFormPresenter : public QObject {
    Q_OBJECT
public:
    explicit SupportFormPresenter(QObject* parent = nullptr);
    ~SupportFormPresenter() override;

    // A new window with a fresh form for the configuration, centred, in
    // front. An earlier form still on screen stays until it is closed; one
    // closed by its close button is dropped now.
    void present(const SupportFormConfig& config);
    // Closes the held window, if any, and drops it.
    void dismiss();
    QWidget* window() const { return window_.data(); }

    // "https://<support host>/api/kanvoy/inbound", or empty when the build
    // has no support host.
    static QUrl defaultEndpointURL();
    static void setDefaultEndpointURLForTesting(std::optional<QUrl> url);

    // Diagnostics, read fresh at every call.
    static std::string systemMachineName();  // "?" when the firmware names no model
    static std::string runningAppsDescription();
    static SupportMetadata buildCommonMetadata();
    static std::vector<SupportAttachment> collectLogAttachments();
    static std::vector<SupportAttachment> collectLogAttachments(const std::optional<std::filesystem::path>& current,
                                                                const std::optional<std::filesystem::path>& previous);
    static std::optional<SupportAttachment> collectPreferencesAttachment();
    // A "b" in the short version, else the standard defaults' "Beta".
    static bool isBeta();
    static bool isBeta(std::string_view shortVersion);
    static std::vector<SupportAttachment> collectPreAttachments(bool attachLogs, bool attachPrefs,
                                                                std::vector<SupportAttachment> extraLogAttachments);
    // The same with the beta test and the log files given (tests).
    static std::vector<SupportAttachment> collectPreAttachments(
        bool attachLogs, bool attachPrefs, std::vector<SupportAttachment> extraLogAttachments,
        std::string_view shortVersion, const std::optional<std::filesystem::path>& currentLog,
        const std::optional<std::filesystem::path>& previousLog);

    // One line of "XX Running Apps" for a program (tests).
    static std::optional<std::string> runningAppLine(const std::string& executable,
                                                     const std::optional<std::string>& started);

private:
    QPointer<QWidget> window_;
};

}  // namespace vellumo
