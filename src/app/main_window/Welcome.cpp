/*
 * Builds the view of an empty document: a title, a line of detail and a button, stacked in one
 * column. The button holds no logic of its own and sends its command through ActionRouter.
 */
#include "app/main_window/Welcome.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/ActionRouter.h"
#include "platform/ui/Window.h"

namespace vellumo {

Welcome::Welcome(QObject* parent) : platform::ViewController(parent) {}

QWidget* Welcome::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("welcome"));
    root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root);
    // This stretch and the equal one at the end share the spare height, which keeps the block
    // vertically centred.
    layout->addStretch(1);

    auto* title = new QLabel(QStringLiteral("Drop PDF files, images, web pages or e-mail messages here"), root);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont font = title->font();
    // Scaled from the label's own font, so it follows the user's setting: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    layout->addWidget(title);

    auto* detail = new QLabel(QStringLiteral("or paste them, take a screenshot or scan pages."), root);
    detail->setObjectName(QStringLiteral("welcomeDetail"));
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    layout->addSpacing(16);

    // The click handler looks up the window only when it runs, because the view is not yet in one
    // while it is being built.
    auto* add = new QPushButton(QStringLiteral("Add Pages…"), root);
    add->setObjectName(QStringLiteral("welcomeAddPages"));
    // Sent along the chain like the toolbar's button, so the menu opens below it.
    connect(add, &QPushButton::clicked, add,
            [add] { platform::ActionRouter::sendAction("doAddPages:", add, qobject_cast<platform::Window*>(add->window())); });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return root;
}

}  // namespace vellumo
