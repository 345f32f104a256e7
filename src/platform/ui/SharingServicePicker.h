#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QMenu;
class QWidget;

namespace platform {

// Offers a file to the desktop's ways of passing it on, as a menu: "Send by
// E-mail…" (xdg-email, when installed), "Open With…" (the desktop portal's
// application chooser, else xdg-open) and "Copy File" (for file managers).
// The file is asked for only when a service is chosen. Main thread; the
// picker deletes itself with its menu.
class SharingServicePicker : public QObject {
    Q_OBJECT
public:
    // The file to hand on, absolute; none, with the reason, when it cannot
    // be made.
    using FileProvider = std::function<std::optional<QString>(std::string* error)>;

    explicit SharingServicePicker(FileProvider provider, QObject* parent = nullptr);

    // Pops the menu up at a point of the view (ContextMenu shows it).
    void showRelativeToPoint(QWidget* view, QPoint point);
    QMenu* menu() const { return menu_; }

    // The services themselves, for a file. Programs run with an argument
    // list; failures are logged as warnings.
    static void sendByEmail(const QString& file);
    static void openWith(const QString& file);
    static void copyFile(const QString& file);

private:
    void choose(const std::function<void(const QString& file)>& service);

    FileProvider provider_;
    QMenu* menu_ = nullptr;
};

}  // namespace platform
