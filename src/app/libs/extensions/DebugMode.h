#pragma once

namespace vellumo {

// The standard-defaults Boolean "Debug" (false when missing), read on first
// use; a later change takes effect at the next start.
bool isDebugMode();

}  // namespace vellumo
