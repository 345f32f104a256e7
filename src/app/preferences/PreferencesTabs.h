#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QSize>
#include <map>

#include "platform/ui/TabViewController.h"


namespace vellumo {

// The content of the preferences window: the tabs General, Text
// Recognition, Squeeze and Actions, built when the view loads. The window
// takes the size each tab had when it was last left (its layout's size the
// first time), growing or shrinking with its top-left corner in place, and
// its title is the selected tab's label. Main thread only.
class PreferencesTabs : public platform::TabViewController {
    Q_OBJECT
    // Read by the application's commands that open a tab.
    Q_PROPERTY(int tabIndexGeneral READ tabIndexGeneral)
    Q_PROPERTY(int tabIndexOCR READ tabIndexOCR)
    Q_PROPERTY(int tabIndexSqueeze READ tabIndexSqueeze)
    Q_PROPERTY(int tabIndexActions READ tabIndexActions)
    Q_PROPERTY(int tabIndexObserve READ tabIndexObserve)
public:
    explicit PreferencesTabs(QObject* parent = nullptr);
    ~PreferencesTabs() override;

    // The positions of the tabs, for the commands that open one.
    int tabIndex() const { return tabIndex_; }
    int tabIndexGeneral() const { return tabIndexGeneral_; }
    int tabIndexActions() const { return tabIndexActions_; }
    int tabIndexSqueeze() const { return tabIndexSqueeze_; }
    // No observed-folders tab is added: stays 0.
    int tabIndexObserve() const { return tabIndexObserve_; }
    int tabIndexOCR() const { return tabIndexOCR_; }

    // Each builds the tabs first when they are not yet.
    void selectOCR();
    void selectSqueeze();
    void selectActions();

    // The content size at which each tab is shown.
    std::map<const platform::TabViewItem*, QSize>& tabViewSizes() { return tabViewSizes_; }

    // Appends a tab with the translated label and the named icon; its position.
    virtual int addTab(platform::ViewController* controller, const QString& label, const QString& image);
    // Gives the window the remembered size of the item's tab.
    virtual void resizeWindowToSelectedTab(platform::TabViewItem* item);

    // The running resize, if any; its duration (tests set 0).
    QPropertyAnimation* resizeAnimation() const { return animation_.data(); }
    static void setResizeAnimationMilliseconds(int milliseconds);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void tabViewWillSelect(platform::TabViewItem* item) override;
    void tabViewDidSelect(platform::TabViewItem* item) override;

private:
    std::map<const platform::TabViewItem*, QSize> tabViewSizes_;
    int tabIndex_ = -1;
    int tabIndexGeneral_ = 0;
    int tabIndexActions_ = 0;
    int tabIndexSqueeze_ = 0;
    int tabIndexObserve_ = 0;
    int tabIndexOCR_ = 0;
    QPointer<QPropertyAnimation> animation_;
};

}  // namespace vellumo
