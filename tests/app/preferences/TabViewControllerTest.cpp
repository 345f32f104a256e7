/*
 * Checks the base tab controller by itself, with three plain pages: a recording subclass notes the
 * selection hooks, and the test compares their order and the stack's state after valid, repeated
 * and out of range selections.
 */
#include <QStackedWidget>
#include <QToolButton>

#include "PreferencesFixture.h"
#include "platform/ui/TabViewController.h"

namespace {

// Records the selection hooks as "will 1", "did 1".
class RecordingTabs : public platform::TabViewController {
public:
    QStringList calls;

protected:
    void tabViewWillSelect(platform::TabViewItem* item) override {
        // The index at the time of the call shows on which side of the change the hook ran: the
        // old position here, the new one in the "did" hook.
        calls << "will " + item->label() + " (shown " + QString::number(selectedTabViewItemIndex()) + ")";
    }
    void tabViewDidSelect(platform::TabViewItem* item) override {
        calls << "did " + item->label() + " (shown " + QString::number(selectedTabViewItemIndex()) + ")";
    }
};

}  // namespace

TEST(TabViewController, SelectionHooksRunAroundTheChangeAndTheFirstItemIsSelected) {
    RecordingTabs tabs;
    tabs.view();
    std::vector<std::unique_ptr<platform::ViewController>> pages;
    for (const char* label : {"A", "B", "C"}) {
        // The vector keeps the page controllers alive; the tab item is given a plain pointer.
        pages.push_back(std::make_unique<platform::ViewController>());
        auto item = std::make_unique<platform::TabViewItem>(pages.back().get());
        item->setLabel(label);
        tabs.addTabViewItem(std::move(item));
    }
    // Adding the first item selects it, from -1 to 0. Adding B and C leaves the selection alone.
    EXPECT_EQ(tabs.calls, (QStringList{"will A (shown -1)", "did A (shown 0)"}));
    tabs.calls.clear();
    tabs.setSelectedTabViewItemIndex(2);
    // Neither the index already selected nor 7, beyond the three items, may call a hook or move
    // the selection.
    tabs.setSelectedTabViewItemIndex(2);
    tabs.setSelectedTabViewItemIndex(7);
    EXPECT_EQ(tabs.calls, (QStringList{"will C (shown 0)", "did C (shown 2)"}));
    EXPECT_EQ(tabs.stack()->currentWidget(), pages[2]->view());
    EXPECT_EQ(tabs.button(1)->text(), "B");
    EXPECT_TRUE(tabs.button(2)->isChecked());
    EXPECT_EQ(tabs.stack()->widget(0)->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(tabs.stack()->widget(2)->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
}
