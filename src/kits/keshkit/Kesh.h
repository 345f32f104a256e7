#pragma once

#include <string>

namespace keshkit {

class Kesh {
public:
    // A new short unique identifier: 16 characters of [0-9a-z] drawn from
    // the system's random source (82 bits), for anonymous ids that are
    // stored once and kept.
    static std::string uidShort();
};

}  // namespace keshkit
