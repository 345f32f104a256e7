#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A file handed to the messaging client: its bytes and the name it goes by.
struct MessagingAttachment {
    QByteArray data;
    QString filename;
};

}  // namespace platform
