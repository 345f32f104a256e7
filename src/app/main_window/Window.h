#pragma once

#include <QStringList>
#include <QVariant>
#include <mutex>

#include "platform/ui/Window.h"

class QMimeData;

namespace vellumo {

class ZedodAZAView;

// The document window. Right and middle clicks over the document's PDF view
// go straight to the view's own context menu; accessibility hit-testing stops
// at the window over the PDF view; drops and data returned by other programs
// go to the pasteboard reader of the document's controller. Main thread only.
class Window : public platform::Window {
    Q_OBJECT
public:
    // Standard-defaults keys; absent counts as on, only a stored false turns
    // the feature off.
    static constexpr const char* zedodAZAAccessibilityShieldKey = "ZedodAZAAccessibilityShieldEnabled";
    static constexpr const char* zedodAZAContextMenuInterceptionKey = "ZedodAZAContextMenuInterceptionEnabled";

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // The image types Qt reads, followed by PDF.
    static QStringList conformingTypes();

    static bool isZedodAZAAccessibilityShieldEnabled();
    static bool isZedodAZAContextMenuInterceptionEnabled();

    // The view itself or its nearest ancestor that is a PDF view, or null.
    static ZedodAZAView* zedodAZAViewForView(QWidget* view);
    static bool isInsideZedodAZAViewSubtree(QWidget* view);
    // The PDF view under a point of the screen, in this window.
    ZedodAZAView* zedodAZAViewForEvent(QPoint globalPosition) const;

    // Kept for whoever set it; the window never reads it.
    QVariant name() const;
    void setName(const QVariant& name);

    // While true the window offers itself to no request for data.
    bool disallowContinuity() const { return disallowContinuity_; }
    void setDisallowContinuity(bool disallow) { disallowContinuity_ = disallow; }

    // The window answers requests that return one of conformingTypes() while
    // continuity is allowed; null otherwise. The send type is not looked at.
    Window* validRequestorForSendType(const QString& sendType, const QString& returnType);
    // Hands data of a conforming type to the document's pasteboard reader.
    bool readSelectionFromPasteboard(const QMimeData* data);

    // The accessibility answer at a point of the screen: the window itself
    // (null) over the PDF view while the shield is on, else the widget there.
    QWidget* accessibilityHitTest(QPoint globalPosition) const;

    // Public: the PDF view hands its drops here.
    DragOperation draggingEntered(const QMimeData* data) override;
    bool performDragOperation(const QMimeData* data) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable std::mutex nameMutex_;
    QVariant name_;
    bool disallowContinuity_ = false;
    // The context-menu event Qt sends after a press we handed to the PDF view.
    bool swallowContextMenu_ = false;
};

}  // namespace vellumo
