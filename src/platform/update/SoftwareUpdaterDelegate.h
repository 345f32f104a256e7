#pragma once

#include "platform/update/FeedParameter.h"

namespace platform {

class SoftwareUpdater;

// What an updater asks of its owner, on the main thread.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;

    // The parameters of the next feed request, in the order they are sent.
    virtual FeedParameters feedParametersForUpdater(SoftwareUpdater& updater, bool sendingSystemProfile) = 0;
    // Whether to ask the user before checking on its own; no question is
    // asked when this says false.
    virtual bool updaterShouldPromptForPermissionToCheckForUpdates(SoftwareUpdater& updater) = 0;
};

}  // namespace platform
