#include "app/libs/logging_common/Log.h"

#include "app/libs/logging_common/KeshLoggerHandler.h"
#include "app/libs/logging_common/ZvLogHub.h"

namespace vellumo {

const ZvLogger& log() {
    static const ZvLogger* logger = [] {
        const auto& hub = ZvLogHub::shared();
        hub->addHandler(KeshLoggerHandler::shared());
        return new ZvLogger(std::nullopt, hub);  // never torn down: late threads may still log
    }();
    return *logger;
}

}  // namespace vellumo
