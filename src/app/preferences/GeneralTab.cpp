/*
 * Loads a settings page from its generated form and binds its controls to stored keys. loadView
 * must run before viewDidLoad, which reaches the widgets through ui_. The debug switch has a
 * controller of its own, created only for a beta.
 */
#include "app/preferences/GeneralTab.h"

#include "app/libs/app/Updater.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "ui_GeneralTab.h"

namespace vellumo {

GeneralTab::GeneralTab(QObject* parent) : BaseTab(parent) {}

GeneralTab::~GeneralTab() = default;

// Null until loadView has created the form.
QWidget* GeneralTab::debugSettingsView() const { return ui_ ? ui_->debugSettingsView : nullptr; }

QWidget* GeneralTab::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::GeneralTab>();
    // The widgets become children of view; ui_ only points to them, so they are usable as long as
    // the view lives.
    ui_->setupUi(view);
    return view;
}

void GeneralTab::viewDidLoad() {
    BaseTab::viewDidLoad();
    using namespace vellumokit;
    bindings().bind(ui_->InsertNewPagesOnTop, InsertNewPagesOnTop);
    bindings().bind(ui_->LimitPageSize, LimitPageSize);
    bindings().bind(ui_->SidebarVisible, SidebarVisible);
    bindings().bind(ui_->ScreenshotOrderOut, ScreenshotOrderOut);
    bindings().bind(ui_->SaveAsPDFA, SaveAsPDFA);
    bindings().bind(ui_->SaveAsPDFLinearized, SaveAsPDFLinearized);
    // Debug features are for testers only; the switch is read at the next start.
    const bool beta = Updater::updaterIsBeta();
    ui_->debugSettingsView->setVisible(beta);
    if (beta) {
        standardBindings_ = std::make_unique<platform::UserDefaultsController>(
            platform::UserDefaults::standardUserDefaults());
        standardBindings_->bind(ui_->Debug, "Debug");
    }
    connect(ui_->helpButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doOpenHelp:", ui_->helpButton); });
}

}  // namespace vellumo
