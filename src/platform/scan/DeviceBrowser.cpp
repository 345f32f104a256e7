/*
 * Keeps the list of attached scanners and cameras in step with what SANE and libgphoto2 report.
 * The timer, the window state and direct calls all lead to rescan, which queues one part on each
 * library's thread. Each part sends its findings to the main queue, where merge compares them with
 * devices_ and tells the delegates, and partDone counts the part off. The worker blocks touch no
 * member of the browser, so the list needs no lock. A part the mask leaves out still reports, so
 * the count reaches zero.
 */
#include "platform/scan/DeviceBrowser.h"

#include <gphoto2/gphoto2.h>
#include <sane/sane.h>

#include <QPointer>
#include <algorithm>

#include "platform/core/MainQueue.h"
#include "platform/scan/CameraDevice.h"
#include "platform/scan/DeviceBrowserDelegate.h"
#include "platform/scan/DeviceDelegate.h"
#include "platform/scan/GphotoThread.h"
#include "platform/scan/SaneThread.h"
#include "platform/scan/ScannerDevice.h"

namespace platform {
namespace {

constexpr int kShownInterval = 10 * 1000;
constexpr int kHiddenInterval = 60 * 1000;

QString text(const char* value) { return value != nullptr ? QString::fromUtf8(value) : QString(); }

// SANE lists cameras and webcams too; those are no scanners.
bool isSaneCamera(const QString& type) {
    return type.contains(QLatin1String("camera"), Qt::CaseInsensitive) ||
           type.contains(QLatin1String("webcam"), Qt::CaseInsensitive);
}

}  // namespace

DeviceBrowser::DeviceBrowser(QObject* parent) : QObject(parent) {
    timer_.setInterval(kHiddenInterval);
    connect(&timer_, &QTimer::timeout, this, &DeviceBrowser::rescan);
}

DeviceBrowser::~DeviceBrowser() = default;

void DeviceBrowser::start() {
    if (started_) return;
    started_ = true;
    if (automatic_) timer_.start();
    // The first look happens even with automatic rescans off; only the timer depends on them.
    rescan();
}

void DeviceBrowser::setWindowShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    // On a running timer this also restarts the wait with the new interval.
    timer_.setInterval(shown ? kShownInterval : kHiddenInterval);
    // Opening the window looks at once, so a scanner plugged in meanwhile shows.
    if (shown && started_ && automatic_) rescan();
}

void DeviceBrowser::setAutomaticRescans(bool enabled) {
    automatic_ = enabled;
    if (!enabled) {
        timer_.stop();
    } else if (started_) {
        // This starts only the timer, so the next look comes one interval later.
        timer_.start();
    }
}

void DeviceBrowser::addCamera(const QString& model, const QString& port) {
    const std::pair<QString, QString> camera{model, port};
    // A pair already listed is not added twice. The change shows with the next rescan, which
    // copies the list.
    if (std::find(extraCameras_.begin(), extraCameras_.end(), camera) == extraCameras_.end()) {
        extraCameras_.push_back(camera);
    }
}

void DeviceBrowser::removeCamera(const QString& model, const QString& port) {
    std::erase(extraCameras_, std::pair<QString, QString>{model, port});
}

void DeviceBrowser::rescan() {
    // Requests during a running rescan collapse into one that follows it. That includes calls from
    // delegates inside merge, since partDone comes after it.
    if (pendingParts_ > 0) {
        rescanAgain_ = true;
        return;
    }
    pendingParts_ = 2;
    // The blocks may outlive the browser, so each checks this pointer on the main thread before
    // using it.
    QPointer<DeviceBrowser> self(this);
    if (mask_ & Device::scanner) {
        SaneThread::shared().async([self] {
            SaneThread& sane = SaneThread::shared();
            // Ending SANE closes its open handles, so it is started afresh only while there are
            // none.
            if (sane.openHandles() == 0) sane.reinitialise();
            std::vector<Found> found;
            const SANE_Device** list = nullptr;
            // SANE_FALSE asks for network scanners too. The list belongs to SANE and ends with a
            // null entry; text copies the strings out.
            if (sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list != nullptr) {
                for (const SANE_Device** d = list; *d != nullptr; ++d) {
                    const QString type = text((*d)->type);
                    if (isSaneCamera(type)) continue;
                    found.push_back({text((*d)->name), text((*d)->vendor), text((*d)->model), type, false});
                }
            }
            MainQueue::async([self, found] {
                if (self.isNull()) return;
                self->merge(found, false);
                self->partDone();
            });
        });
    } else {
        MainQueue::async([self] {
            if (!self.isNull()) self->partDone();
        });
    }
    if (mask_ & Device::camera) {
        // Copied here on the main thread, so the worker never reads members that addCamera might
        // be changing.
        GphotoThread::shared().async([self, extras = extraCameras_, autodetect = autodetectCameras_] {
            std::vector<Found> found;
            if (autodetect) {
                GPContext* context = gp_context_new();
                CameraList* list = nullptr;
                gp_list_new(&list);
                if (gp_camera_autodetect(list, context) >= GP_OK) {
                    for (int i = 0; i < gp_list_count(list); ++i) {
                        const char* model = nullptr;
                        const char* port = nullptr;
                        gp_list_get_name(list, i, &model);
                        gp_list_get_value(list, i, &port);
                        // Model and port together tell two cameras of one model apart, as in
                        // "Directory Browse@disk:/folder". The device made from them must give the
                        // same identifier, or merge would replace it at the next rescan.
                        found.push_back({text(model) + QLatin1Char('@') + text(port), QString(), text(model),
                                         text(port), true});
                    }
                }
                gp_list_free(list);
                gp_context_unref(context);
            }
            for (const auto& [model, port] : extras) {
                found.push_back({model + QLatin1Char('@') + port, QString(), model, port, true});
            }
            MainQueue::async([self, found] {
                if (self.isNull()) return;
                self->merge(found, true);
                self->partDone();
            });
        });
    } else {
        MainQueue::async([self] {
            if (!self.isNull()) self->partDone();
        });
    }
}

void DeviceBrowser::partDone() {
    // The first part to finish takes the count from 2 to 1 and returns; the second ends the
    // rescan.
    if (--pendingParts_ > 0) return;
    emit rescanFinished();
    if (rescanAgain_) {
        rescanAgain_ = false;
        rescan();
    }
}

void DeviceBrowser::merge(const std::vector<Found>& found, bool cameras) {
    auto isFound = [&](const DevicePointer& device) {
        return std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.identifier == device->identifier(); });
    };
    // Holds its own pointers, so devices_ can shrink while a removed device lives on until its
    // delegates are told.
    std::vector<DevicePointer> gone;
    for (const auto& device : devices_) {
        // Only the kind just looked for is compared; otherwise a camera result would remove the
        // scanners.
        if (device->isCamera() == cameras && !isFound(device)) gone.push_back(device);
    }
    for (std::size_t i = 0; i < gone.size(); ++i) {
        const DevicePointer& device = gone[i];
        std::erase(devices_, device);
        if (delegate_ != nullptr) delegate_->didRemoveDevice(this, device, i + 1 < gone.size());
        if (device->delegate() != nullptr) device->delegate()->didRemoveDevice(device.get());
    }
    std::vector<DevicePointer> added;
    for (const Found& f : found) {
        auto it = std::find_if(devices_.begin(), devices_.end(), [&](const DevicePointer& device) {
            return device->isCamera() == cameras && device->identifier() == f.identifier;
        });
        // Devices pushed earlier in this loop match too, so a camera both autodetected and added
        // by hand appears once.
        if (it != devices_.end()) {
            const QString name = cameras ? f.model : (f.vendor + QLatin1Char(' ') + f.model).trimmed();
            if ((*it)->name() != name) {
                (*it)->setName(name);
                if (delegate_ != nullptr) delegate_->deviceDidChangeName(this, *it);
            }
            continue;
        }
        DevicePointer device = cameras ? DevicePointer(std::make_shared<CameraDevice>(f.model, f.kind))
                                       : DevicePointer(std::make_shared<ScannerDevice>(f.identifier, f.vendor, f.model, f.kind));
        // The mask's location bits: local, remote or both.
        if ((device->type() & mask_ & 0xff00) == 0) continue;
        devices_.push_back(device);
        added.push_back(device);
    }
    // Told once the list is complete; for three new devices the flag is true, true, false.
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (delegate_ != nullptr) delegate_->didAddDevice(this, added[i], i + 1 < added.size());
    }
}

}  // namespace platform
