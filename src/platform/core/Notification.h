#pragma once

#include <QVariantMap>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    QVariantMap userInfo;
};

}  // namespace platform
