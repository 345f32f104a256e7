/*
 * Lets the user edit the squeeze modes in a table and choose the default mode in a popup. The same
 * list lives in three places: VellumoKit's list, the row objects in modes_ and the user defaults.
 * A change goes to the kit's list first, then the rows are brought into line, and updateModes()
 * writes the list to the user defaults and refills the popup. Rows find their entry by position,
 * so their order has to match the kit's list.
 */
#include "app/preferences/SqueezeTab.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableView>
#include <QUuid>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/preferences/SqueezeModeEditorDelegate.h"
#include "app/preferences/SqueezeModesModel.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
#include "platform/core/LocalizedString.h"
#include "ui_SqueezeTab.h"

namespace vellumo {

// The model keeps a reference to modes_, which is declared before model_ and so is already
// constructed here.
SqueezeTab::SqueezeTab(QObject* parent) : BaseTab(parent), model_(new SqueezeModesModel(modes_, this)) {
    addAction("doAdd:", [this](QObject* sender) { doAdd(sender); });
    addAction("doRemove:", [this](QObject* sender) { doRemove(sender); });
    addAction("doReset:", [this](QObject* sender) { doReset(sender); });
}

SqueezeTab::~SqueezeTab() = default;

// The outlets are null until loadView() has created ui_.
QComboBox* SqueezeTab::defaultModeButton() const { return ui_ ? ui_->defaultModeButton : nullptr; }
QTableView* SqueezeTab::modesTable() const { return ui_ ? ui_->modesTable : nullptr; }

QWidget* SqueezeTab::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::SqueezeTab>();
    ui_->setupUi(view);
    return view;
}

void SqueezeTab::viewDidLoad() {
    BaseTab::viewDidLoad();
    QTableView* table = ui_->modesTable;
    table->setModel(model_);
    // A view does not take ownership of its delegate, so the table is made its parent.
    table->setItemDelegate(new SqueezeModeEditorDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(SqueezeModesModel::title, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(SqueezeModesModel::dpi, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(SqueezeModesModel::quality, QHeaderView::ResizeToContents);

    rebuildRows();
    fillDefaultModeButton();
    // "Original" carries no identifier: choosing it removes the setting.
    bindings().bind(ui_->defaultModeButton, vellumokit::SqueezeMode, platform::UserDefaultsController::ComboValue::data);
    selectStoredDefault();

    // The buttons send action names. The first three are those registered in the constructor, so a
    // renamed action has to change in both places.
    connect(ui_->addButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doAdd:", ui_->addButton); });
    connect(ui_->removeButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doRemove:", ui_->removeButton); });
    connect(ui_->resetButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doReset:", ui_->resetButton); });
    connect(ui_->helpButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doOpenHelp:", ui_->helpButton); });
}

void SqueezeTab::viewWillAppear() {
    BaseTab::viewWillAppear();
    // Changes made elsewhere in the process show up.
    reloadModes();
}

// Makes one row for each entry of the kit's list; each reads its own values by index. The old
// SqueezeMode objects are destroyed here, so pointers to them must not be kept across a call.
void SqueezeTab::rebuildRows() {
    const std::size_t count = vellumokit::squeezeModes().size();
    modes_.clear();
    for (std::size_t index = 0; index < count; ++index) modes_.push_back(std::make_unique<SqueezeMode>(index, this));
    model_->reload();
}

void SqueezeTab::fillDefaultModeButton() {
    if (!ui_) return;
    QComboBox* button = ui_->defaultModeButton;
    // Rebuilding the popup is no choice of the user's: nothing is written.
    const QSignalBlocker blocker(button);
    button->clear();
    button->addItem(platform::lc(QStringLiteral("Original")));
    for (const auto& mode : vellumokit::squeezeModes()) {
        // The title is translated for display, while the identifier goes along as item data; that
        // is what the setting holds.
        button->addItem(platform::lc(QString::fromStdString(mode.title)), QString::fromStdString(mode.id));
    }
}

// Shows the stored mode in the popup by looking its identifier up in the kit's list. Without a
// setting nothing is selected here, and the popup stays on "Original", which Qt selects when the
// first item is added to an empty combo box.
void SqueezeTab::selectStoredDefault() {
    if (!ui_) return;
    const std::optional<std::string> stored = UserDefaultsVellumo::shared().stringForKey(vellumokit::SqueezeMode);
    if (!stored) return;
    const auto modes = vellumokit::squeezeModes();
    // Item 0 is "Original", so an identifier that no entry has shows that item.
    int item = 0;
    for (std::size_t index = 0; index < modes.size(); ++index) {
        if (modes[index].id == *stored) {
            // "Original" comes before the modes: the mode at index 2 is popup item 3.
            item = static_cast<int>(index) + 1;
            break;
        }
    }
    const QSignalBlocker blocker(ui_->defaultModeButton);
    ui_->defaultModeButton->setCurrentIndex(item);
}

// SqueezeMode::store() calls this in the middle of an edit, so it must not rebuild the rows: that
// would destroy the object whose setter is still running.
void SqueezeTab::updateModes() {
    log().debug("updateModes");
    UserDefaultsVellumo::storeSqueezeModes(vellumokit::squeezeModes());
    fillDefaultModeButton();
    // The rebuilt popup shows the stored default again, not "Original".
    selectStoredDefault();
}

void SqueezeTab::reloadModes() {
    rebuildRows();
    fillDefaultModeButton();
    selectStoredDefault();
}

std::optional<int> SqueezeTab::selectionIndex() const {
    if (!ui_ || ui_->modesTable->selectionModel() == nullptr) return std::nullopt;
    const QModelIndexList rows = ui_->modesTable->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    // The table allows a single selected row, so the first one is the only one.
    return rows.front().row();
}

void SqueezeTab::doAdd(QObject*) {
    auto modes = vellumokit::squeezeModes();
    vellumokit::ZedodAZASqueezeMode mode;
    // A fresh UUID keeps the new mode distinct from others that are also called "Unnamed".
    mode.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    mode.title = "Unnamed";
    mode.dpi = 300;
    mode.quality = 80;
    modes.push_back(std::move(mode));
    // The list is passed without a move because its size is needed on the next line.
    vellumokit::setSqueezeModes(modes);
    // With three modes before, the new entry has index 3. Adding one row, not rebuilding all,
    // keeps the existing row objects.
    modes_.push_back(std::make_unique<SqueezeMode>(modes.size() - 1, this));
    model_->rowAppended();
    updateModes();
}

void SqueezeTab::doRemove(QObject*) {
    const std::optional<int> selected = selectionIndex();
    if (!selected) return;
    auto modes = vellumokit::squeezeModes();
    const auto index = static_cast<std::size_t>(*selected);
    // At least two modes are needed, so that one is left after the removal.
    if (modes.size() >= 2 && index < modes.size()) {
        modes.erase(modes.begin() + static_cast<std::ptrdiff_t>(index));
        vellumokit::setSqueezeModes(std::move(modes));
        // The rows after it now stand for the entries before them.
        rebuildRows();
    } else {
        // The list is never empty: the built-in modes take the last one's place.
        vellumokit::setSqueezeModes(vellumokit::generateDefaultSqueezeModes());
        reloadModes();
    }
    // Both branches have changed only the kit's list and the display so far; this call writes the
    // result to the user defaults.
    updateModes();
}

void SqueezeTab::doReset(QObject*) {
    vellumokit::setSqueezeModes(vellumokit::generateDefaultSqueezeModes());
    reloadModes();
    // reloadModes() only reads the kit's list, so the restored modes still have to be stored.
    updateModes();
}

}  // namespace vellumo
