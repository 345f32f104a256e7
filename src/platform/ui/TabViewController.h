#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QToolBar>
#include <memory>
#include <vector>

#include "platform/ui/TabViewItem.h"
#include "platform/ui/ViewController.h"

class QButtonGroup;
class QToolButton;

namespace platform {

// Tabs as a toolbar of exclusive icon-and-label buttons over a stack of
// pages, one page per item: the view of the item's controller. Hidden pages
// get an ignored size policy, so the stack takes the size of the page shown.
// Subclasses hear of a selection before and after it happens.
// Main thread only.
class TabViewController : public ViewController {
    Q_OBJECT
    Q_PROPERTY(int selectedTabIndex READ selectedTabViewItemIndex WRITE setSelectedTabViewItemIndex)
public:
    explicit TabViewController(QObject* parent = nullptr);
    ~TabViewController() override;

    // Appends an item; the first item added becomes the selected one.
    void addTabViewItem(std::unique_ptr<TabViewItem> item);
    const std::vector<std::unique_ptr<TabViewItem>>& tabViewItems() const { return items_; }
    TabViewItem* tabViewItem(int index) const;

    // -1 while there is no item. Selecting an index out of range does nothing.
    int selectedTabViewItemIndex() const { return selected_; }
    void setSelectedTabViewItemIndex(int index);

    // Shows an item's changed label and icon on its button.
    void updateButton(int index);

    QStackedWidget* stack() const { return stack_; }
    QToolBar* tabBar() const { return bar_; }
    QToolButton* button(int index) const;

protected:
    QWidget* loadView() override;
    // Around a change of the selection; the base does nothing.
    virtual void tabViewWillSelect(TabViewItem* item) {}
    virtual void tabViewDidSelect(TabViewItem* item) {}

private:
    void addPage(int index);
    void showSelection();

    std::vector<std::unique_ptr<TabViewItem>> items_;
    int selected_ = -1;
    QPointer<QToolBar> bar_;
    QPointer<QStackedWidget> stack_;
    QButtonGroup* group_ = nullptr;
};

}  // namespace platform
