#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "app/action/FileManagerActions.h"
#include "app/preferences/BaseTab.h"

namespace Ui {
class ActionsTab;
}

namespace vellumo {

class FlatButton;

// The Actions tab, where the file-manager actions are switched on: whether
// results replace the original files, and the installer of the actions'
// files for the user's file managers with its report. Main thread only.
class ActionsTab : public BaseTab {
    Q_OBJECT
public:
    explicit ActionsTab(QObject* parent = nullptr);
    ~ActionsTab() override;

    QString helpKeyword() const override { return QStringLiteral("batch"); }

    // Installs the actions for the three programs beside the running one;
    // when one of them is missing nothing is installed and the tab says which.
    void doOpenPrivacySettings(QObject* sender);

    // The programs the actions call (tests point elsewhere); by default
    // those beside the running program.
    void setPrograms(std::optional<FileManagerActions::Programs> programs) { programs_ = std::move(programs); }
    // The lines of the last report, as the tab lists them.
    QStringList reportLines() const;

    FlatButton* installButton() const;
    const Ui::ActionsTab& ui() const { return *ui_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void showReport(const QStringList& lines);

    std::unique_ptr<Ui::ActionsTab> ui_;
    std::optional<FileManagerActions::Programs> programs_;
};

}  // namespace vellumo
