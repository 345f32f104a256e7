/*
 * Lays out one attachment as a row over a rounded background. The row keeps only the attachment's
 * id and file name, not its data, and its signals carry the id, so the listener does the removing
 * or opening. The full name stays in filename_, while the label shows a shortened copy that
 * elide() makes anew after construction and at each resize.
 */
#include "app/libs/support/SupportAttachmentRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/libs/support/SupportIcon.h"
#include "platform/core/ByteCountFormatter.h"

namespace vellumo {

SupportAttachmentRow::SupportAttachmentRow(const SupportAttachment& attachment, const QString& iconName,
                                           QWidget* parent)
    : QWidget(parent), id_(attachment.id), filename_(attachment.filename) {
    setObjectName(QStringLiteral("attachmentRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("attachmentIcon"));
    // Keeps the symbol's name readable on the label, since a pixmap does not tell which symbol it
    // was drawn from.
    icon->setProperty("symbol", iconName);
    icon->setPixmap(SupportIcon::pixmap(iconName, 16));
    layout->addWidget(icon);

    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("attachmentName"));
    QFont nameFont = name_->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() - 1);
    name_->setFont(nameFont);
    name_->setToolTip(filename_);
    name_->setMinimumWidth(40);
    // Ignored keeps the text's own width out of the layout. Otherwise a long name would widen the
    // row, and each elided text would change the width it was elided for.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name_, 1);

    auto* size = new QLabel(platform::ByteCountFormatter::stringFromByteCount(attachment.data.size()), this);
    size->setObjectName(QStringLiteral("attachmentSize"));
    QFont caption = size->font();
    caption.setPointSizeF(caption.pointSizeF() - 2);
    size->setFont(caption);
    QPalette tertiary = size->palette();
    // The placeholder colour makes the size fainter than the name and follows the palette.
    tertiary.setColor(QPalette::WindowText, tertiary.color(QPalette::PlaceholderText));
    size->setPalette(tertiary);
    layout->addWidget(size);

    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("removeAttachmentButton"));
    remove->setAutoRaise(true);
    remove->setIcon(SupportIcon::icon(QStringLiteral("xmark.circle.fill")));
    remove->setIconSize(QSize(14, 14));
    remove->setToolTip(filename_);
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QToolButton::clicked, this, [this] { emit removeRequested(id_); });
    layout->addWidget(remove);
    elide();
}

QString SupportAttachmentRow::shownName() const { return name_->text(); }

void SupportAttachmentRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, palette().color(QPalette::AlternateBase));
}

void SupportAttachmentRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

void SupportAttachmentRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit openRequested(id_);
}

void SupportAttachmentRow::elide() {
    // The floor equals the label's minimum width. Eliding starts from filename_, not from the
    // label's text, so a row that grows gets its letters back.
    const int width = std::max(40, name_->width());
    name_->setText(name_->fontMetrics().elidedText(filename_, Qt::ElideMiddle, width));
}

}  // namespace vellumo
