#pragma once

#include <QFileDialog>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/preferences/BaseTab.h"
#include "app/preferences/Folder.h"

class QStandardItemModel;

namespace Ui {
class ObserveFoldersTab;
}

namespace vellumo {

// A list of folders chosen by the user, stored as JSON under
// "ObservedFolders" in the shared suite. Nothing reads the list yet and the
// preferences window does not show this tab. Main thread only.
class ObserveFoldersTab : public BaseTab {
    Q_OBJECT
public:
    static constexpr const char* kObservedFolders = "ObservedFolders";

    explicit ObserveFoldersTab(QObject* parent = nullptr);
    ~ObserveFoldersTab() override;

    QString helpKeyword() const override { return QStringLiteral("folders"); }

    const std::vector<Folder>& folders() const { return folders_; }
    // Every change is logged.
    void setFolders(std::vector<Folder> folders);

    // Replaces the list by the stored one, when one is stored and decodes.
    void loadFolders();
    // The JSON text of the list.
    std::string toJSON() const;

    // Asks for a folder (window-modal) and appends it.
    void addFolder(QObject* sender);
    // Removes the selected folders.
    void doRemoveFolder(QObject* sender);

    // The folder dialog while it is open.
    QFileDialog* folderDialog() const { return dialog_.data(); }
    const Ui::ObserveFoldersTab& ui() const { return *ui_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void store();
    void showFolders();

    std::unique_ptr<Ui::ObserveFoldersTab> ui_;
    std::vector<Folder> folders_;
    QStandardItemModel* model_;
    QPointer<QFileDialog> dialog_;
};

}  // namespace vellumo
