#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>

namespace platform {

class ViewController;

// One tab of a TabViewController: its label, its icon and the controller
// whose view is the tab's page. The controller is not owned.
class TabViewItem {
public:
    explicit TabViewItem(ViewController* viewController = nullptr) : viewController_(viewController) {}

    QString label() const { return label_; }
    void setLabel(const QString& label) { label_ = label; }
    QIcon image() const { return image_; }
    void setImage(const QIcon& image) { image_ = image; }
    ViewController* viewController() const { return viewController_.data(); }

private:
    QString label_;
    QIcon image_;
    QPointer<ViewController> viewController_;
};

}  // namespace platform
