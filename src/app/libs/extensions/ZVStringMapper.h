#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellumo {

// Maps texts both ways between an internal and an external form. A text
// that appears twice on one side maps as its last pair says.
class ZVStringMapper {
public:
    explicit ZVStringMapper(const std::vector<std::pair<std::string, std::string>>& internalToExternal);

    std::optional<std::string> externalFor(const std::string& internal) const;
    std::optional<std::string> internalFor(const std::string& external) const;

private:
    std::map<std::string, std::string> intToExtDict;
    std::map<std::string, std::string> extToIntDict;
};

}  // namespace vellumo
