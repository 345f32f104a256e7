/*
 * Keeps items, buttons and stack pages in step through one shared index. Items may be added before
 * the view exists; loadView() then makes their buttons and pages, while later items get theirs at
 * once. Clicks and calls from code meet in setSelectedTabViewItemIndex(), which notifies the
 * subclass, switches the page and notifies it again.
 */
#include "platform/ui/TabViewController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform {

TabViewController::TabViewController(QObject* parent) : ViewController(parent) {}

TabViewController::~TabViewController() = default;

QWidget* TabViewController::loadView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new QToolBar(view);
    bar_->setObjectName(QStringLiteral("tabBar"));
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar_->setIconSize(QSize(32, 32));
    layout->addWidget(bar_);
    stack_ = new QStackedWidget(view);
    stack_->setObjectName(QStringLiteral("tabStack"));
    layout->addWidget(stack_, 1);
    group_ = new QButtonGroup(view);
    group_->setExclusive(true);
    // idClicked reports clicks but not setChecked(), so showSelection() can check a button without
    // coming back here.
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { setSelectedTabViewItemIndex(index); });
    for (int index = 0; index < static_cast<int>(items_.size()); ++index) addPage(index);
    showSelection();
    return view;
}

void TabViewController::addTabViewItem(std::unique_ptr<TabViewItem> item) {
    if (!item) return;
    items_.push_back(std::move(item));
    const int index = static_cast<int>(items_.size()) - 1;
    // The page must exist before the selection below, because showSelection() ignores an index the
    // stack does not reach.
    if (stack_) addPage(index);
    if (selected_ < 0) setSelectedTabViewItemIndex(index);
}

TabViewItem* TabViewController::tabViewItem(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

QToolButton* TabViewController::button(int index) const {
    return group_ != nullptr ? qobject_cast<QToolButton*>(group_->button(index)) : nullptr;
}

// Has to run in index order: the button gets the index as its id, but the stack merely appends the
// page.
void TabViewController::addPage(int index) {
    TabViewItem* item = tabViewItem(index);
    auto* button = new QToolButton(bar_);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(bar_->iconSize());
    button->setMinimumWidth(84);
    bar_->addWidget(button);
    group_->addButton(button, index);
    // An item without a controller gets an empty page, which keeps the stack's indexes equal to
    // the items'.
    QWidget* page = item->viewController() != nullptr ? item->viewController()->view() : new QWidget;
    // Until it is shown, a page does not count for the stack's size.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    stack_->addWidget(page);
    updateButton(index);
}

void TabViewController::updateButton(int index) {
    TabViewItem* item = tabViewItem(index);
    QToolButton* shown = button(index);
    if (item == nullptr || shown == nullptr) return;
    shown->setText(item->label());
    shown->setIcon(item->image());
}

void TabViewController::setSelectedTabViewItemIndex(int index) {
    TabViewItem* item = tabViewItem(index);
    if (item == nullptr) return;
    if (index == selected_) {
        // A click on the selected button keeps it checked.
        if (QToolButton* shown = button(index)) shown->setChecked(true);
        return;
    }
    // During this call selectedTabViewItemIndex() still gives the old index; in tabViewDidSelect()
    // it gives the new one.
    tabViewWillSelect(item);
    selected_ = index;
    showSelection();
    tabViewDidSelect(item);
}

void TabViewController::showSelection() {
    // Before loadView() there is no stack: the selection is only remembered, and loadView() shows
    // it later.
    if (!stack_ || selected_ < 0 || selected_ >= stack_->count()) return;
    for (int index = 0; index < stack_->count(); ++index) {
        const auto policy = index == selected_ ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        stack_->widget(index)->setSizePolicy(policy, policy);
    }
    stack_->setCurrentIndex(selected_);
    if (QToolButton* shown = button(selected_)) shown->setChecked(true);
}

}  // namespace platform
