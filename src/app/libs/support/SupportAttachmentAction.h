#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

#include "app/libs/support/SupportAttachment.h"

namespace vellumo {

// An extra button of the form's attachments section: its provider runs when
// the button is pressed, and what it returns joins the attachments.
struct SupportAttachmentAction {
    using Provider = std::function<std::vector<SupportAttachment>()>;

    QUuid id;
    QString title;  // shown as it stands
    QString icon;   // a symbol name of resources/icons/support
    Provider provider;

    SupportAttachmentAction(QString title, QString icon, Provider provider)
        : id(QUuid::createUuid()), title(std::move(title)), icon(std::move(icon)), provider(std::move(provider)) {}
};

}  // namespace vellumo
