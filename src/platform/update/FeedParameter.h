#pragma once

#include <string>
#include <vector>

namespace platform {

// One parameter of a feed request, sent as "key=value" in the query.
struct FeedParameter {
    std::string key;
    std::string value;

    bool operator==(const FeedParameter&) const = default;
};

using FeedParameters = std::vector<FeedParameter>;

}  // namespace platform
