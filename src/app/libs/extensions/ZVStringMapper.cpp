/*
 * Fills two maps from one list of pairs, so that a lookup in either direction is a single map
 * search; an unknown text gives nullopt.
 */
#include "app/libs/extensions/ZVStringMapper.h"

namespace vellumo {

ZVStringMapper::ZVStringMapper(const std::vector<std::pair<std::string, std::string>>& internalToExternal) {
    for (const auto& [internal, external] : internalToExternal) {
        // The pairs (a, x) and (b, x) leave a and b both mapped to x, but x mapped to b alone, so
        // a does not survive a round trip.
        intToExtDict[internal] = external;
        extToIntDict[external] = internal;
    }
}

std::optional<std::string> ZVStringMapper::externalFor(const std::string& internal) const {
    auto it = intToExtDict.find(internal);
    if (it == intToExtDict.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> ZVStringMapper::internalFor(const std::string& external) const {
    auto it = extToIntDict.find(external);
    if (it == extToIntDict.end()) return std::nullopt;
    return it->second;
}

}  // namespace vellumo
