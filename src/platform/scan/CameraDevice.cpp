/*
 * Opens a gphoto2 camera, collects the pictures found from its root folder down, and reads single
 * pictures on request. Each request posts a task to the gphoto2 thread that works on the shared
 * State; the outcome is then posted to the main queue, where the device's own fields change and
 * the signals go out. Reading a picture needs an open camera in State, which requestOpenSession()
 * puts there.
 */
#include "platform/scan/CameraDevice.h"

#include <gphoto2/gphoto2.h>

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <functional>

#include "platform/core/MainQueue.h"
#include "platform/scan/GphotoThread.h"
#include "platform/scan/ScanError.h"

namespace platform {

// Shared by the device and the tasks it posts, so a task still has its data after the device is
// gone. The constructor sets model and port before any task exists; later they are only read.
struct CameraDevice::State {
    QByteArray model;
    QByteArray port;
    Camera* camera = nullptr;  // gphoto2 thread only
    GPContext* context = nullptr;
};

namespace {

constexpr int kThumbnailSize = 128;

Error cameraError(int result, const QString& what = {}) {
    QString text = QString::fromUtf8(gp_result_as_string(result));
    if (!what.isEmpty()) text = what + QStringLiteral(": ") + text;
    return scanerror::make(scanerror::kCameraDomain, result, text);
}

// Camera set up for its model and port; a gphoto2 error code otherwise.
int openCamera(CameraDevice::State& s);

std::optional<QByteArray> fileData(Camera* camera, GPContext* context, const QByteArray& folder,
                                   const QByteArray& name, CameraFileType type, int* result) {
    ::CameraFile* file = nullptr;
    gp_file_new(&file);
    *result = gp_camera_file_get(camera, folder.constData(), name.constData(), type, file, context);
    std::optional<QByteArray> data;
    if (*result == GP_OK) {
        const char* bytes = nullptr;
        unsigned long size = 0;
        // The bytes belong to the gphoto2 file, so they are copied before the unref below. If this
        // call fails, the answer is empty while result still says GP_OK; requestDownloadFile()
        // handles that case.
        if (gp_file_get_data_and_size(file, &bytes, &size) == GP_OK) data = QByteArray(bytes, qsizetype(size));
    }
    gp_file_unref(file);
    return data;
}

// Appends the folder's own pictures, then descends into its subfolders. The root is depth 0, and a
// folder at depth 8 still has its files listed but is not descended from, so at most nine levels
// are covered.
void listPictures(Camera* camera, GPContext* context, const QByteArray& folder, QList<platform::CameraFile>& out,
                  int depth) {
    CameraList* names = nullptr;
    gp_list_new(&names);
    if (gp_camera_folder_list_files(camera, folder.constData(), names, context) == GP_OK) {
        for (int i = 0; i < gp_list_count(names); ++i) {
            const char* name = nullptr;
            gp_list_get_name(names, i, &name);
            int result = GP_OK;
            // Only pictures Qt can read are offered; the thumbnail is made
            // from the picture itself, since not every driver has previews.
            const auto data = fileData(camera, context, folder, name, GP_FILE_TYPE_NORMAL, &result);
            if (!data || data->isEmpty()) continue;
            QBuffer buffer;
            buffer.setData(*data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            if (!reader.canRead()) continue;
            const QSize size = reader.size();
            // Set before read(), so that the reader delivers the small image directly: 4000 x 3000
            // becomes 128 x 96. A picture whose size is not known beforehand is read at full size.
            if (size.isValid()) reader.setScaledSize(size.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio));
            QImage thumbnail = reader.read();
            if (thumbnail.isNull()) continue;
            out.push_back({QString::fromUtf8(folder), QString::fromUtf8(name), thumbnail});
        }
    }
    // The list is used again for the folder names, so the file names have to go first.
    gp_list_reset(names);
    if (depth < 8 && gp_camera_folder_list_folders(camera, folder.constData(), names, context) == GP_OK) {
        for (int i = 0; i < gp_list_count(names); ++i) {
            const char* name = nullptr;
            gp_list_get_name(names, i, &name);
            // Only the root ends in a slash: "/" and "a" give "/a", then "/a" and "b" give "/a/b".
            QByteArray child = folder.endsWith('/') ? folder + name : folder + '/' + name;
            listPictures(camera, context, child, out, depth + 1);
        }
    }
    gp_list_free(names);
}

// Model and port have to be set before gp_camera_init, which connects by them. On failure,
// whatever was made so far stays in s, and the caller releases it with closeCamera().
int openCamera(CameraDevice::State& s) {
    s.context = gp_context_new();
    int result = gp_camera_new(&s.camera);
    if (result < GP_OK) return result;
    CameraAbilitiesList* abilitiesList = nullptr;
    gp_abilities_list_new(&abilitiesList);
    gp_abilities_list_load(abilitiesList, s.context);
    const int model = gp_abilities_list_lookup_model(abilitiesList, s.model.constData());
    // The lookup gives an index from 0 up or a negative error code, so 0, equal to GP_OK, is a
    // real entry.
    if (model >= GP_OK) {
        CameraAbilities abilities;
        gp_abilities_list_get_abilities(abilitiesList, model, &abilities);
        gp_camera_set_abilities(s.camera, abilities);
    }
    gp_abilities_list_free(abilitiesList);
    if (model < GP_OK) return model;

    GPPortInfoList* ports = nullptr;
    gp_port_info_list_new(&ports);
    gp_port_info_list_load(ports);
    const int port = gp_port_info_list_lookup_path(ports, s.port.constData());
    if (port >= GP_OK) {
        GPPortInfo info;
        gp_port_info_list_get_info(ports, port, &info);
        gp_camera_set_port_info(s.camera, info);
    }
    gp_port_info_list_free(ports);
    if (port < GP_OK) return port;
    return gp_camera_init(s.camera, s.context);
}

// Checks and nulls each pointer, so it works on a half-opened State and on one already closed. A
// null camera also tells the tasks that nothing is open.
void closeCamera(CameraDevice::State& s) {
    if (s.camera != nullptr) {
        gp_camera_exit(s.camera, s.context);
        gp_camera_unref(s.camera);
        s.camera = nullptr;
    }
    if (s.context != nullptr) {
        gp_context_unref(s.context);
        s.context = nullptr;
    }
}

}  // namespace

CameraDevice::CameraDevice(QString model, QString port)
    : Device(model + QLatin1Char('@') + port, model, Device::camera | Device::local),
      state_(std::make_shared<State>()),
      model_(std::move(model)),
      port_(std::move(port)) {
    state_->model = model_.toUtf8();
    state_->port = port_.toUtf8();
}

CameraDevice::~CameraDevice() {
    // The task holds State, not the device, so the camera can be released on its own thread after
    // this destructor has returned.
    GphotoThread::shared().async([state = state_] { closeCamera(*state); });
}

void CameraDevice::requestOpenSession() {
    if (opening_ || hasOpenSession()) return;
    opening_ = true;
    QPointer<CameraDevice> self(this);
    GphotoThread::shared().async([self, state = state_] {
        std::optional<Error> error;
        QList<platform::CameraFile> files;
        if (state->camera == nullptr) {
            const int result = openCamera(*state);
            if (result < GP_OK) {
                closeCamera(*state);
                error = cameraError(result);
            }
        }
        if (!error) listPictures(state->camera, state->context, "/", files, 0);
        MainQueue::async([self, error, files] {
            if (self.isNull()) return;
            self->opening_ = false;
            self->files_ = error ? QList<platform::CameraFile>() : files;
            // Sent before finishOpening(): CameraDeviceView clears its status line on this signal
            // and writes the error on sessionOpened, so the other order would wipe the message.
            emit self->mediaFilesChanged();
            self->finishOpening(error);
        });
    });
}

void CameraDevice::requestCloseSession() {
    if (!hasOpenSession() && !opening_) return;
    QPointer<CameraDevice> self(this);
    GphotoThread::shared().async([self, state = state_] {
        closeCamera(*state);
        MainQueue::async([self] {
            if (self.isNull()) return;
            self->files_.clear();
            emit self->mediaFilesChanged();
            self->finishClosing(std::nullopt);
        });
    });
}

void CameraDevice::requestDownloadFile(const platform::CameraFile& file) {
    QPointer<CameraDevice> self(this);
    GphotoThread::shared().async([self, state = state_, file] {
        std::optional<Error> error;
        QByteArray data;
        if (state->camera == nullptr) {
            error = cameraError(GP_ERROR_CAMERA_ERROR, file.name);
        } else {
            int result = GP_OK;
            const auto read = fileData(state->camera, state->context, file.folder.toUtf8(), file.name.toUtf8(),
                                       GP_FILE_TYPE_NORMAL, &result);
            if (!read) {
                // GP_ERROR covers a read that reported success but yielded no data, so the error
                // does not carry the success code.
                error = cameraError(result < GP_OK ? result : GP_ERROR, file.name);
            } else if (read->isEmpty()) {
                error = cameraError(GP_ERROR_CORRUPTED_DATA, file.name);
            } else {
                data = *read;
            }
        }
        MainQueue::async([self, file, data, error] {
            if (!self.isNull()) emit self->didDownloadFile(file, data, error);
        });
    });
}

}  // namespace platform
