#pragma once

#include <QPointer>

#include "app/libs/scanner/zvScannerViewController.h"
#include "platform/ui/Document.h"
#include "platform/ui/WindowController.h"

namespace vellumo {

class zvScannerDelegate;

// The scanner window: hands the scanner delegate to its view, tells the view
// when the window is shown and closed, and keeps the window open during a
// scan unless the user agrees to cancel it. Main thread only.
class zvScannerWindowController : public platform::WindowController {
    Q_OBJECT
public:
    explicit zvScannerWindowController(QObject* parent = nullptr);
    ~zvScannerWindowController() override;

    // Once, right after creation.
    void setUp(zvScannerDelegate* delegate);

    void showWindow(QObject* sender) override;
    QString windowNibName() const override { return QStringLiteral("zvScannerWindowController"); }

    zvScannerViewController* scanViewController() const { return scanViewController_; }

    // Whether the transformer of the device icons is registered (once per process).
    static bool isTransformerRegistered();

protected:
    platform::Window* loadWindow() override;
    bool windowShouldClose() override;
    void windowWillClose() override;

private:
    QPointer<zvScannerViewController> scanViewController_;
};

}  // namespace vellumo
