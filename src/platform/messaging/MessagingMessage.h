#pragma once

#include <string>

namespace platform {

// A message of the messaging client's form as its delegate sees it around
// the sending; the delegate may replace the subject before it goes out.
struct MessagingMessage {
    std::string subject;
};

}  // namespace platform
