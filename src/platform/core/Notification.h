#pragma once

#include <QVariant>
#include <QVariantMap>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    QVariant objectValue;          // an object that is a value (a text, a list) rather than a sender
    QVariantMap userInfo;
};

}  // namespace platform
