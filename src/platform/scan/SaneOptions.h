#pragma once

#include <sane/sane.h>

#include <QString>
#include <optional>

#include "platform/scan/ScannerOptions.h"

namespace platform {

// Reading and setting a handle's options by name. SANE thread only.
namespace saneoptions {

// The option's index, or none when the device has no such active option.
std::optional<SANE_Int> find(SANE_Handle handle, const char* name);
// Sets an option from text: "yes"/"no" for Booleans, a number for integer
// and fixed options, the text for string options. Inactive or read-only
// options and values out of range are left as they are.
SANE_Status set(SANE_Handle handle, const char* name, const QString& value);
// The value of a numeric option (fixed or integer), none without one.
std::optional<double> number(SANE_Handle handle, const char* name);
// What the device offers.
ScannerOptions read(SANE_Handle handle);

}  // namespace saneoptions
}  // namespace platform
