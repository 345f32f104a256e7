#pragma once

#include <QToolButton>

class QMenu;

namespace vellumo {

// The Continuity Camera button of the thumbnail footer. A press opens its
// menu, whose one item opens the feature's help page on the product's web
// host. Nothing on Linux adds the import items that the feature puts into
// that menu elsewhere, so the button is built but stays hidden. Main thread
// only.
class CameraButton : public QToolButton {
    Q_OBJECT
public:
    // The help page's path on the product's web host.
    static constexpr const char* kHelpPath = "/help?ref=app&kw=folders#continuity";

    explicit CameraButton(QWidget* parent = nullptr);
    ~CameraButton() override;

    // The menu a press pops up: "Continuity Camera", with "Continuity Camera
    // Help" (doOpenHelp:). Owned by the caller.
    QMenu* makeMenu();
    // Opens the help page in the browser; nothing without a web host.
    void doOpenHelp(QObject* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace vellumo
