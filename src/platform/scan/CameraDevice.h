#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

#include "platform/scan/CameraFile.h"
#include "platform/scan/Device.h"

namespace platform {

// A camera through libgphoto2, by model and port ("Directory Browse",
// "disk:/folder"). Its session is gp_camera_init/gp_camera_exit and lists
// the pictures Qt can read. Every libgphoto2 call runs on GphotoThread;
// outcomes come back on the main queue. Main thread only.
class CameraDevice : public Device {
    Q_OBJECT
public:
    CameraDevice(QString model, QString port);
    ~CameraDevice() override;

    const QString& model() const { return model_; }
    const QString& port() const { return port_; }

    void requestOpenSession() override;
    void requestCloseSession() override;

    // The pictures found when the session opened.
    const QList<CameraFile>& mediaFiles() const { return files_; }

    // Reads one picture into memory; the answer comes as didDownloadFile.
    void requestDownloadFile(const CameraFile& file);

signals:
    void mediaFilesChanged();
    // The picture's data, or an error naming it (also for 0 bytes).
    void didDownloadFile(const platform::CameraFile& file, const QByteArray& data,
                         const std::optional<platform::Error>& error);

public:
    // What the gphoto2 thread works on.
    struct State;

private:
    std::shared_ptr<State> state_;
    QString model_;
    QString port_;
    QList<CameraFile> files_;
    bool opening_ = false;
};

}  // namespace platform
