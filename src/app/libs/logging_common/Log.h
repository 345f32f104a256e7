#pragma once

#include "app/libs/logging_common/ZvLogger.h"

namespace vellumo {

// The process-wide logger: no context, writing to ZvLogHub::shared(), whose
// one sink (KeshLoggerHandler) is registered on first use.
const ZvLogger& log();

}  // namespace vellumo
