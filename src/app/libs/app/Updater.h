#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/BundleInfo.h"
#include "platform/update/SoftwareUpdater.h"
#include "platform/update/SoftwareUpdaterDelegate.h"

namespace platform {
class UserDefaults;
}

namespace vellumo {

// The application's update checker on our update framework: the release or
// the beta feed on the product's web host, the build in the user agent, our
// own feed parameters instead of a system profile, and no question before
// the automatic checks. There is one per process, made by the first update
// command; making it starts a background check.
class Updater : public platform::SoftwareUpdater, public platform::SoftwareUpdaterDelegate {
    Q_OBJECT
public:
    // The process's updater, made on first use for the main bundle; none
    // when the build has no product web host or the bundle cannot be
    // updated. The first answer stands for the life of the process.
    static Updater* shared();

    // What the updater reads of its surroundings; tests replace parts.
    struct Sources {
        std::function<bool()> debugMode;                               // the process-wide "Debug" flag
        std::function<std::optional<std::string>()> hardwareModel;    // the firmware's model text
        std::function<std::optional<std::string>()> systemVersion;    // os-release's version
    };
    static Sources systemSources();

    // An updater whose feeds are "/updater-linux" and "/updater-linux-beta"
    // on `base`; none when the bundle cannot be updated.
    static std::unique_ptr<Updater> make(const platform::BundleInfo& bundle, const QUrl& base,
                                         Sources sources = systemSources());

    // Sets the feed (beta when asked or when this is a beta) and checks
    // interactively.
    virtual void check(bool beta);

    std::optional<QUrl> feedURL() override;
    void setFeedURL(std::optional<QUrl> url) override;

    platform::FeedParameters feedParametersForUpdater(platform::SoftwareUpdater& updater,
                                                      bool sendingSystemProfile) override;
    bool updaterShouldPromptForPermissionToCheckForUpdates(platform::SoftwareUpdater& updater) override;

    // "<identifier>@<short version>+<build>", a missing part empty.
    std::string releaseName() const;
    // The beta test for this updater's bundle.
    bool isBeta() const;
    // The machine's model, bad UTF-8 repaired; empty when unknown.
    std::string hardwareModel() const;
    // major.minor.patch of the system, else of the kernel.
    std::string osVersionString() const;
    platform::FeedParameters buildFeedParameters();

    const std::optional<QUrl>& updateURL() const { return updateURL_; }
    const std::optional<QUrl>& updateBetaURL() const { return updateBetaURL_; }

    // A "b" (lower case) anywhere in the short version, or the standard
    // defaults' "Beta" on. Evaluated anew at every call.
    static bool updaterIsBeta();
    static bool updaterIsBeta(std::string_view shortVersion, const platform::UserDefaults& standard);

    // The kernel release's leading numbers as major.minor.patch ("6.1.0-18-amd64" -> "6.1.0").
    static std::string kernelVersion(std::string_view release);

    static constexpr const char* kBetaKey = "Beta";
    static constexpr const char* kAutomaticallyDownloadsKey = "UpdaterAutomaticallyDownloads";
    static constexpr const char* kComponent = "Updater";
    static constexpr const char* kReleasePath = "/updater-linux";
    static constexpr const char* kBetaPath = "/updater-linux-beta";

private:
    Updater(const platform::BundleInfo& bundle, const QUrl& base, Sources sources);
    void start();

    std::optional<QUrl> updateURL_;
    std::optional<QUrl> updateBetaURL_;
    Sources sources_;
};

}  // namespace vellumo
