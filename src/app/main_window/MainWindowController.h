#pragma once

#include <memory>

#include "platform/ui/Document.h"
#include "platform/ui/WindowController.h"

namespace vellumo {

class MainViewController;
class Window;

// The window controller of a document window: makes the window (1000 x 720,
// with its toolbar) on first use and owns the document's controller shown
// in it. Main thread only.
class MainWindowController : public platform::WindowController {
    Q_OBJECT
public:
    explicit MainWindowController(QObject* parent = nullptr);
    ~MainWindowController() override;

    QString windowNibName() const override { return QStringLiteral("MainWindowController"); }

    // Shown as the window's content and owned from then on.
    void setMainViewController(std::unique_ptr<MainViewController> controller);
    MainViewController* mainViewController() const { return mainViewController_.get(); }

protected:
    platform::Window* loadWindow() override;

private:
    std::unique_ptr<MainViewController> mainViewController_;
};

}  // namespace vellumo
