#pragma once

#include <memory>

#include "app/preferences/BaseTab.h"

namespace Ui {
class GeneralTab;
}

namespace vellumo {

// The General tab: where new pages go, the page size limit, the window and
// saving options, and, for a beta, the debug switch of the next start.
class GeneralTab : public BaseTab {
    Q_OBJECT
public:
    explicit GeneralTab(QObject* parent = nullptr);
    ~GeneralTab() override;

    QString helpKeyword() const override { return QStringLiteral("general"); }

    // Outlets, set when the view loads.
    QWidget* debugSettingsView() const;
    const Ui::GeneralTab& ui() const { return *ui_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<Ui::GeneralTab> ui_;
    // "Debug" lives in the standard defaults, not in the shared suite.
    std::unique_ptr<platform::UserDefaultsController> standardBindings_;
};

}  // namespace vellumo
