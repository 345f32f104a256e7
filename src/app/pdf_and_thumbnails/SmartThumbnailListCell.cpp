/*
 * Shows a strip of three icon buttons over one row of the thumbnail list and turns a click into a
 * page task. The owner sets the thumbnail, then places and shows the overlay; a click goes from
 * the stored thumbnail to its list and on to that list's view controller, which gets the task
 * under the page's id. The widget spans the whole row but is masked down to the strip, so the mask
 * must follow when the strip moves or is resized.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailListCell.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegion>
#include <QToolButton>

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/PDFViewController.h"
#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"
#include "kits/vellumokit/document/ZedodAZADocumentManagerGeneric.h"
#include "platform/core/LocalizedString.h"

namespace vellumo {
namespace {

// The container: dark and translucent with rounded corners, so it reads on
// any page.
class ActionContainer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

QToolButton* makeButton(QWidget* parent, const char* objectName, const char* icon, const char* help) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(icon))));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    // Keeps the buttons out of the keyboard focus chain, so using them does not take the keys away
    // from the list.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QString::fromLatin1(help));
    button->setFixedSize(26, 24);
    return button;
}

}  // namespace

SmartThumbnailListCell::SmartThumbnailListCell(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    actionViewContainer_ = new ActionContainer(this);
    actionViewContainer_->setObjectName(QStringLiteral("actionViewContainer"));
    auto* row = new QHBoxLayout(actionViewContainer_);
    row->setContentsMargins(3, 2, 3, 2);
    row->setSpacing(1);
    removeButton_ = makeButton(actionViewContainer_, "doRemovePage:", "trash", "Delete Page");
    rotateLeftButton_ = makeButton(actionViewContainer_, "doRotateLeft:", "rotate.left", "Rotate Left");
    rotateRightButton_ = makeButton(actionViewContainer_, "doRotateRight:", "rotate.right", "Rotate Right");
    row->addWidget(removeButton_);
    row->addWidget(rotateLeftButton_);
    row->addWidget(rotateRightButton_);
    actionViewContainer_->adjustSize();
    connect(removeButton_, &QToolButton::clicked, this, [this] { doRemovePage(removeButton_); });
    connect(rotateLeftButton_, &QToolButton::clicked, this, [this] { doRotateLeft(rotateLeftButton_); });
    connect(rotateRightButton_, &QToolButton::clicked, this, [this] { doRotateRight(rotateRightButton_); });
    // The tool tips are keys until the list localises its views.
    for (QToolButton* button : {removeButton_.data(), rotateLeftButton_.data(), rotateRightButton_.data()}) {
        button->setToolTip(platform::lc(button->toolTip()));
    }
    // A child widget would otherwise appear together with its parent; showOverlay brings it up.
    hide();
}

SmartThumbnailListCell::~SmartThumbnailListCell() = default;

void SmartThumbnailListCell::placeOverRow(const QRect& rowRect, const QRect& thumbnailRect) {
    setGeometry(rowRect);
    const QSize size = actionViewContainer_->sizeHint();
    // The strip is positioned in this widget's own coordinates: with the row at y 300 and the
    // thumbnail at y 310, the local top is 10.
    const QRect local = thumbnailRect.translated(-rowRect.topLeft());
    // Centred, near the thumbnail's bottom edge. For a local thumbnail at (40, 10) of 100 by 140
    // and a strip of 86 by 28, x is 89 - 43 + 1 = 47, which leaves 7 pixels on both sides, and y
    // is 149 - 28 - 6 = 115. The + 1 makes up for QRect's centre rounding down.
    actionViewContainer_->setGeometry(local.center().x() - size.width() / 2 + 1, local.bottom() - size.height() - 6,
                                      size.width(), size.height());
    // Needed although resizeEvent does it too: that runs before the strip has its new place, and
    // not at all when the next row has the same size.
    updateMask();
}

void SmartThumbnailListCell::showOverlay() {
    show();
    raise();
    actionViewContainer_->show();
}

void SmartThumbnailListCell::hideOverlay() {
    actionViewContainer_->hide();
    hide();
}

// isVisible also looks at the ancestors, so this is false while the list itself is hidden.
bool SmartThumbnailListCell::isOverlayShown() const { return isVisible() && actionViewContainer_->isVisible(); }

void SmartThumbnailListCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void SmartThumbnailListCell::updateMask() {
    // Only the container takes the pointer; the rest of the row is the list's.
    setMask(QRegion(actionViewContainer_->geometry()));
}

void SmartThumbnailListCell::doRemovePage(QObject*) { perform(int(QueueViewController::PDFPageAction::deletePage)); }
void SmartThumbnailListCell::doRotateLeft(QObject*) { perform(int(QueueViewController::PDFPageAction::rotateLeft)); }
void SmartThumbnailListCell::doRotateRight(QObject*) { perform(int(QueueViewController::PDFPageAction::rotateRight)); }

void SmartThumbnailListCell::perform(int action) {
    // The local copy keeps the thumbnail alive to the end of the call, even if objectValue_ is
    // replaced meanwhile.
    const std::shared_ptr<const SmartThumbnail> thumbnail = objectValue_;
    if (!thumbnail || thumbnail->index() < 0) return;
    log().object(thumbnail->index());
    SmartThumbnailList* list = thumbnail->delegate();
    PDFViewController* controller = list != nullptr ? list->viewController() : nullptr;
    if (controller == nullptr || thumbnail->index() == vellumokit::NotFound) return;
    // The task acts on the page this row showed at the click, by its id: a
    // second click before the list has caught up finds that page gone and
    // deletes nothing more.
    controller->addPageTask(thumbnail->pageId(), QueueViewController::PDFPageAction(action));
}

}  // namespace vellumo
