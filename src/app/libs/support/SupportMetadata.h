#pragma once

#include <map>
#include <string>

namespace vellumo {

// The diagnostics that travel with a support request, key to text.
using SupportMetadata = std::map<std::string, std::string>;

}  // namespace vellumo
