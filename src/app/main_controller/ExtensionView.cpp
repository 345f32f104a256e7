#include "app/main_controller/ExtensionView.h"

#include <QPropertyAnimation>
#include <QResizeEvent>
#include <utility>

#include "platform/ui/Localize.h"

namespace vellumo {
namespace {

int animationMilliseconds = 200;

// The size a content asks for: the size set on it, else its size hint.
QSize contentSize(const QWidget* view) {
    if (view->testAttribute(Qt::WA_Resized)) return view->size();
    const QSize hint = view->sizeHint();
    return hint.isValid() ? hint : view->size();
}

}  // namespace

ExtensionView::ExtensionView(QWidget* parent) : QWidget(parent) {}

ExtensionView::~ExtensionView() {
    // A controller's view is its own: hand it back before the children go.
    if (containerViewController_ && containerViewController_->isViewLoaded() &&
        containerViewController_->view()->parentWidget() == this) {
        containerViewController_->view()->setParent(nullptr);
    }
}

void ExtensionView::setResizeAnimationMilliseconds(int milliseconds) { animationMilliseconds = milliseconds; }

void ExtensionView::setContainerViewController(std::shared_ptr<platform::ViewController> controller) {
    if (!controller) return;
    // The old controller (and with it its view) goes once its view has left.
    auto previous = std::exchange(containerViewController_, std::move(controller));
    embed(containerViewController_->view());
}

void ExtensionView::setContainerView(QWidget* view) {
    if (view == nullptr) return;
    containerView_ = view;
    embed(view);
}

void ExtensionView::embed(QWidget* view) {
    if (window() != this && window()->isVisible()) resizeWindowFor(view);

    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == view) continue;
        child->hide();
        child->setParent(nullptr);
        // A view set from code is ours; a controller's view stays with its controller.
        if (platform::ViewController::controllerForView(child) == nullptr) child->deleteLater();
    }

    view->setParent(this);
    view->setGeometry(rect());
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    platform::localize(view);
    view->show();
}

void ExtensionView::resizeWindowFor(QWidget* view) {
    QWidget* top = window();
    const QSize target = contentSize(view);
    if (!target.isValid() || target == top->size()) return;
    if (animationMilliseconds <= 0) {
        top->resize(target);
        return;
    }
    // QWidget::resize keeps the top-left corner where it is.
    auto* animation = new QPropertyAnimation(top, "size", top);
    animation->setDuration(animationMilliseconds);
    animation->setStartValue(top->size());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ExtensionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

}  // namespace vellumo
