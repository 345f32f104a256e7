#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/ui/Responder.h"

namespace platform {

class Window;

// Owns one widget, built on first use by loadView(), and tells its
// subclasses when that widget is shown and hidden. The widget is deleted with
// the controller unless something else (a window) has taken it over.
// Main thread only.
class ViewController : public QObject, public Responder {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The widget, built now when it is not yet.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }
    // The document window the widget is shown in, if any.
    Window* window() const;
    // Between the appear and the disappear steps.
    bool isAppeared() const { return appeared_; }

    // The object the view shows (a document, say), held weakly: null once
    // it has gone.
    void setRepresentedObject(Responder* object) { representedObject_ = object; }
    Responder* representedObject() const { return representedObject_.get(); }

    // The controller whose view this widget is, or null.
    static ViewController* controllerForView(const QWidget* widget);

protected:
    // Builds the widget; the base makes an empty one.
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}
    // Called when the widget is about to be and has been shown (non-spontaneous
    // show events: a minimised window keeps its controllers' state), and when
    // it is hidden; each disappearance follows one appearance.
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> view_;
    WeakResponder representedObject_;
    bool appeared_ = false;
};

}  // namespace platform
