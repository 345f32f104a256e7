#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/core/Error.h"

namespace platform {

class DeviceDelegate;

// A scanner or camera the device browser found. Devices are shared (the
// browser, the device list and pending reconnections hold them); one device
// object stands for one SANE name or camera port for as long as it is
// present. Main thread only.
class Device : public QObject {
    Q_OBJECT
public:
    // The image-capture framework's type bits, which the browser's mask uses.
    enum TypeBits : unsigned {
        camera = 0x1,
        scanner = 0x2,
        local = 0x100,
        remote = 0xfe00,
    };

    ~Device() override;

    // What identifies the device for its life: the SANE name ("test:0") or
    // the camera's model and port.
    const QString& identifier() const { return identifier_; }
    // Shown to users: vendor and model.
    const QString& name() const { return name_; }
    unsigned type() const { return type_; }
    bool isScanner() const { return (type_ & scanner) != 0; }
    bool isCamera() const { return (type_ & camera) != 0; }
    // The device's picture: our SVG drawn at 64 px.
    QImage icon() const;

    // Held weakly; the delegate unsets itself before it goes.
    void setDelegate(DeviceDelegate* delegate) { delegate_ = delegate; }
    DeviceDelegate* delegate() const { return delegate_; }

    bool hasOpenSession() const { return sessionOpen_; }
    virtual void requestOpenSession() = 0;
    virtual void requestCloseSession() = 0;

    bool isEqual(const Device& other) const { return identifier_ == other.identifier_ && type_ == other.type_; }

    // The browser renames a device when its vendor or model text changes.
    void setName(const QString& name) { name_ = name; }

signals:
    void sessionOpened(const std::optional<platform::Error>& error);
    void sessionClosed(const std::optional<platform::Error>& error);

protected:
    Device(QString identifier, QString name, unsigned type);
    // Called by subclasses on the main thread when a session request ended.
    void finishOpening(const std::optional<Error>& error);
    void finishClosing(const std::optional<Error>& error);

private:
    QString identifier_;
    QString name_;
    unsigned type_;
    DeviceDelegate* delegate_ = nullptr;
    bool sessionOpen_ = false;
};

using DevicePointer = std::shared_ptr<Device>;

}  // namespace platform

Q_DECLARE_METATYPE(platform::DevicePointer)
