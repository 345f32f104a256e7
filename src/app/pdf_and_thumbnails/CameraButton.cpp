/*
 * Builds a tool button that starts hidden and, when pressed, pops up a one-item menu that leads to
 * a help page in the browser. Each press makes a new menu through makeMenu. The page's address is
 * looked up only when the item is triggered, so a missing web host ends in a log line and not in a
 * disabled item.
 */
#include "app/pdf_and_thumbnails/CameraButton.h"

#include <QMenu>
#include <QMouseEvent>

#include "app/libs/logging_common/Log.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/ProductWebHost.h"
#include "platform/ui/Workspace.h"

namespace vellumo {

CameraButton::CameraButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("cameraButton"));
    setIcon(QIcon(QStringLiteral(":/icons/camera.svg")));
    setIconSize(QSize(18, 18));
    setAutoRaise(true);
    setToolTip(QStringLiteral("Continuity Camera"));
    // It could offer nothing here (see the class comment).
    setVisible(false);
}

CameraButton::~CameraButton() = default;

QMenu* CameraButton::makeMenu() {
    auto* menu = new QMenu(QStringLiteral("Continuity Camera"), this);
    QAction* help = menu->addAction(platform::lc(QStringLiteral("Continuity Camera Help")));
    help->setObjectName(QStringLiteral("doOpenHelp:"));
    connect(help, &QAction::triggered, this, [this] { doOpenHelp(this); });
    return menu;
}

void CameraButton::mousePressEvent(QMouseEvent* event) {
    // No click tracking: the press opens the menu, as a context menu would.
    QMenu* menu = makeMenu();
    // popup() returns at once, so the menu has to outlive this call. Without the attribute, each
    // press would leave one more closed menu behind as a child of the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
    event->accept();
}

void CameraButton::doOpenHelp(QObject*) {
    const auto url = platform::ProductWebHost::url(QString::fromLatin1(kHelpPath));
    if (!url) {
        log().info("No product web host for the Continuity Camera help");
        return;
    }
    platform::Workspace::open(*url);
}

}  // namespace vellumo
