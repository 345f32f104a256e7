#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/preferences/BaseTab.h"
#include "app/preferences/SqueezeMode.h"

class QComboBox;
class QTableView;

namespace Ui {
class SqueezeTab;
}

namespace vellumo {

class SqueezeModesModel;

// The Squeeze tab: the list of squeeze modes (title, dpi, quality) with add,
// remove and reset, stored after every change, and the default mode.
// Main thread only.
class SqueezeTab : public BaseTab {
    Q_OBJECT
public:
    explicit SqueezeTab(QObject* parent = nullptr);
    ~SqueezeTab() override;

    QString helpKeyword() const override { return QStringLiteral("squeeze"); }

    // The rows, parallel to VellumoKit's list (row i is entry i).
    const std::vector<std::unique_ptr<SqueezeMode>>& modes() const { return modes_; }
    SqueezeModesModel* model() const { return model_; }

    // Outlets, set when the view loads.
    QComboBox* defaultModeButton() const;
    QTableView* modesTable() const;
    const Ui::SqueezeTab& ui() const { return *ui_; }

    // Stores the list and rebuilds the default-mode popup.
    virtual void updateModes();
    // Rebuilds the rows and the popup from VellumoKit's list.
    virtual void reloadModes();
    void doAdd(QObject* sender);
    void doRemove(QObject* sender);
    void doReset(QObject* sender);

    // The selected row, if any.
    std::optional<int> selectionIndex() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void rebuildRows();
    void fillDefaultModeButton();
    void selectStoredDefault();

    std::unique_ptr<Ui::SqueezeTab> ui_;
    std::vector<std::unique_ptr<SqueezeMode>> modes_;
    SqueezeModesModel* model_;
};

}  // namespace vellumo
