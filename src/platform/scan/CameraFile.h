#pragma once

#include <QImage>
#include <QString>

namespace platform {

// One picture on a camera: where it lies and a small image of it.
struct CameraFile {
    QString folder;
    QString name;
    QImage thumbnail;

    QString path() const { return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name; }
};

}  // namespace platform
