// SANE reads where its configuration lies once, at its first start; the
// private test configuration must be in place before any test runs.
#include "platform/scan/SaneTestConfig.h"

namespace {
const bool configured = (testsupport::SaneTestConfig::shared(), true);
}  // namespace
