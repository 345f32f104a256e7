#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/ui/ViewController.h"

namespace vellumo {

// A plain view that shows one other view filling its bounds: a view
// controller's view, or a view given as it is. Content set while the
// container is shown in a window first resizes that window so that its client
// area takes the content's size, the top-left corner kept. Main thread only.
class ExtensionView : public QWidget {
    Q_OBJECT
public:
    explicit ExtensionView(QWidget* parent = nullptr);
    ~ExtensionView() override;

    // The controller is kept until other content replaces it (its view is
    // its own and goes with it); none changes nothing.
    void setContainerViewController(std::shared_ptr<platform::ViewController> controller);
    const std::shared_ptr<platform::ViewController>& containerViewController() const { return containerViewController_; }
    // A view set here belongs to the container from then on; none changes nothing.
    void setContainerView(QWidget* view);
    QWidget* containerView() const { return containerView_; }

    // How long the window's resize is animated (tests set 0).
    static void setResizeAnimationMilliseconds(int milliseconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void embed(QWidget* view);
    void resizeWindowFor(QWidget* view);

    std::shared_ptr<platform::ViewController> containerViewController_;
    QPointer<QWidget> containerView_;
};

}  // namespace vellumo
