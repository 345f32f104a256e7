#include "app/preferences/PreferencesTabs.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolBar>

#include "app/preferences/ActionsTab.h"
#include "app/preferences/GeneralTab.h"
#include "app/preferences/SqueezeTab.h"
#include "app/preferences/TextRecognitionTab.h"
#include "platform/core/LocalizedString.h"
#include "platform/ui/Localize.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

int resizeMilliseconds = 200;

// Tab icons are templates: drawn in the text colour of the style, so they
// read on light and dark themes alike.
QIcon templateIcon(const QString& name) {
    const QIcon source(QStringLiteral(":/preferences/%1.svg").arg(name));
    const QColor color = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64}) {
        QImage image = source.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

PreferencesTabs::PreferencesTabs(QObject* parent) : platform::TabViewController(parent) {
    addAction("selectOCR:", [this](QObject*) { selectOCR(); });
    addAction("selectSqueeze:", [this](QObject*) { selectSqueeze(); });
    addAction("selectActions:", [this](QObject*) { selectActions(); });
}

PreferencesTabs::~PreferencesTabs() = default;

void PreferencesTabs::selectOCR() {
    view();
    setSelectedTabViewItemIndex(tabIndexOCR_);
}

void PreferencesTabs::selectSqueeze() {
    view();
    setSelectedTabViewItemIndex(tabIndexSqueeze_);
}

void PreferencesTabs::selectActions() {
    view();
    setSelectedTabViewItemIndex(tabIndexActions_);
}

void PreferencesTabs::setResizeAnimationMilliseconds(int milliseconds) { resizeMilliseconds = milliseconds; }

int PreferencesTabs::addTab(platform::ViewController* controller, const QString& label, const QString& image) {
    auto item = std::make_unique<platform::TabViewItem>(controller);
    item->setLabel(platform::lc(label));
    item->setImage(templateIcon(image));
    addTabViewItem(std::move(item));
    return ++tabIndex_;
}

void PreferencesTabs::viewDidLoad() {
    platform::TabViewController::viewDidLoad();
    // The tabs' controllers live as long as this one.
    tabIndexGeneral_ = addTab(new GeneralTab(this), QStringLiteral("General"), QStringLiteral("GeneralTemplate"));
    tabIndexOCR_ = addTab(new TextRecognitionTab(this), QStringLiteral("Text Recognition"), QStringLiteral("OCRTemplate"));
    tabIndexSqueeze_ = addTab(new SqueezeTab(this), QStringLiteral("Squeeze"), QStringLiteral("SqueezeTemplate"));
    tabIndexActions_ = addTab(new ActionsTab(this), QStringLiteral("Actions"), QStringLiteral("FinderTemplate"));
}

void PreferencesTabs::viewWillAppear() {
    platform::TabViewController::viewWillAppear();
    const auto& items = tabViewItems();
    for (int index = 0; index < static_cast<int>(items.size()); ++index) {
        platform::TabViewItem* item = items[static_cast<std::size_t>(index)].get();
        // A label that is already translated finds no entry and stays.
        item->setLabel(platform::lc(item->label()));
        updateButton(index);
        if (item->viewController() != nullptr) platform::localize(item->viewController()->view());
    }
}

void PreferencesTabs::tabViewWillSelect(platform::TabViewItem* item) {
    platform::TabViewController::tabViewWillSelect(item);
    if (item == nullptr || item->viewController() == nullptr) return;
    // The first time this is the size of the tab's layout; later the size
    // the tab had when it was left, so a tab the user enlarged comes back so.
    tabViewSizes_[item] = item->viewController()->view()->size();
}

void PreferencesTabs::tabViewDidSelect(platform::TabViewItem* item) {
    platform::TabViewController::tabViewDidSelect(item);
    if (item == nullptr) return;
    if (platform::Window* shown = window()) shown->setWindowTitle(item->label());
    resizeWindowToSelectedTab(item);
}

void PreferencesTabs::resizeWindowToSelectedTab(platform::TabViewItem* item) {
    auto it = tabViewSizes_.find(item);
    if (it == tabViewSizes_.end()) return;
    platform::Window* shown = window();
    if (shown == nullptr) return;
    // The tab's page fills the window below the tab bar. Qt keeps a window's
    // top-left corner when it is resized, so only the size changes.
    const QSize target = it->second + QSize(0, tabBar()->sizeHint().height());
    if (animation_) {
        animation_->stop();
        delete animation_.data();
    }
    if (!shown->isVisible() || resizeMilliseconds <= 0) {
        shown->resize(target);
        return;
    }
    auto* animation = new QPropertyAnimation(shown, "size", this);
    animation->setDuration(resizeMilliseconds);
    animation->setStartValue(shown->size());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace vellumo
