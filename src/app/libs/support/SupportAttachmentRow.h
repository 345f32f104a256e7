#pragma once

#include <QUuid>
#include <QWidget>

#include "app/libs/support/SupportAttachment.h"

class QLabel;
class QToolButton;

namespace vellumo {

// One attachment of the form: its symbol, its name on one line (the middle
// elided), its size and a remove button. A double click asks to open it.
class SupportAttachmentRow : public QWidget {
    Q_OBJECT
public:
    SupportAttachmentRow(const SupportAttachment& attachment, const QString& iconName, QWidget* parent = nullptr);

    const QUuid& attachmentId() const { return id_; }
    QString shownName() const;

signals:
    void removeRequested(const QUuid& id);
    void openRequested(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void elide();

    QUuid id_;
    QString filename_;
    QLabel* name_ = nullptr;
};

}  // namespace vellumo
