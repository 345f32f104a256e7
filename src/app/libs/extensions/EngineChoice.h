#pragma once

#include "platform/core/UserDefaults.h"

namespace vellumo {

// True on an arm64 processor.
bool isAppleSilicon();

// Whether text recognition uses the system's engine ("Vision": the
// distribution's Tesseract with its language packs) rather than VellumoKit's
// own. Reads the shared suite at every call; any thread.
bool useVisionOCR();
// The decision on the given suite and processor.
bool useVisionOCR(const platform::UserDefaults& shared, bool appleSilicon);

}  // namespace vellumo
