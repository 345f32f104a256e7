#pragma once

#include <sane/sane.h>

#include "platform/core/Error.h"

// Statuses of SANE 1.1 that backends may answer; Debian's header keeps
// them out of its 1.0 interface.
#ifndef SANE_STATUS_WARMING_UP
#define SANE_STATUS_WARMING_UP SANE_Status(12)
#endif
#ifndef SANE_STATUS_HW_LOCKED
#define SANE_STATUS_HW_LOCKED SANE_Status(13)
#endif

namespace platform {

// Where in a scan a SANE status came from; DEVICE_BUSY and NO_DOCS mean
// different things at different places.
enum class SaneCall { open, start, read, firstStart };

// The error of a status other than GOOD and EOF: the scanner view's code
// where one fits, else SANE's own number, described by sane_strstatus.
Error errorForSaneStatus(SANE_Status status, SaneCall call);

}  // namespace platform
