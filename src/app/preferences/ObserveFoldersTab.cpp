/*
 * Keeps the folders in folders_, mirrors them into an item model for the list view and saves them
 * as JSON in the shared defaults. Adding and removing each build a new vector, pass it to
 * setFolders, which logs and redraws, and then call store. setFolders itself does not save, so
 * loading the list when the view appears writes nothing back. Row numbers in the model equal
 * indexes in folders_, and removal relies on that.
 */
#include "app/preferences/ObserveFoldersTab.h"

#include <QFileDialog>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <algorithm>
#include <set>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/preferences/FolderDetails.h"
#include "platform/core/LocalizedString.h"
#include "ui_ObserveFoldersTab.h"

namespace vellumo {
namespace {

std::string describe(const std::vector<Folder>& folders) {
    std::string text = "[";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) text += ", ";
        text += folders[i].description();
    }
    return text + "]";
}

}  // namespace

ObserveFoldersTab::ObserveFoldersTab(QObject* parent) : BaseTab(parent), model_(new QStandardItemModel(this)) {
    // The buttons send these names through tryToPerform, so the strings here and in viewDidLoad
    // must match.
    addAction("addFolder:", [this](QObject* sender) { addFolder(sender); });
    addAction("doRemoveFolder:", [this](QObject* sender) { doRemoveFolder(sender); });
}

ObserveFoldersTab::~ObserveFoldersTab() = default;

QWidget* ObserveFoldersTab::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::ObserveFoldersTab>();
    ui_->setupUi(view);
    return view;
}

void ObserveFoldersTab::viewDidLoad() {
    BaseTab::viewDidLoad();
    ui_->foldersList->setModel(model_);
    ui_->foldersList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shows a list that was set before the view loaded.
    showFolders();
    connect(ui_->addButton, &QAbstractButton::clicked, this, [this] { tryToPerform("addFolder:", ui_->addButton); });
    connect(ui_->removeButton, &QAbstractButton::clicked, this,
            [this] { tryToPerform("doRemoveFolder:", ui_->removeButton); });
    connect(ui_->helpButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doOpenHelp:", ui_->helpButton); });
}

void ObserveFoldersTab::viewWillAppear() {
    BaseTab::viewWillAppear();
    loadFolders();
}

void ObserveFoldersTab::setFolders(std::vector<Folder> folders) {
    folders_ = std::move(folders);
    log().debug("Did change " + describe(folders_));
    showFolders();
}

void ObserveFoldersTab::showFolders() {
    // Clearing resets the model, so the view's selection is lost with each change of the list.
    model_->clear();
    for (const Folder& folder : folders_) {
        // Only an absent title falls back to the path; an empty one is shown as it is.
        auto* item = new QStandardItem(folder.title.value_or(folder.path.value_or(QString())));
        item->setToolTip(folder.path.value_or(QString()));
        model_->appendRow(item);
    }
}

void ObserveFoldersTab::loadFolders() {
    const std::optional<std::string> stored = UserDefaultsVellumo::shared().stringForKey(kObservedFolders);
    if (!stored) return;
    std::optional<FolderDetails> details = FolderDetails::decode(*stored);
    if (!details) {
        log().warning("The stored observed folders do not decode; the list stays as it is");
        return;
    }
    // A record without a list leaves folders_ alone, while a stored empty list clears it.
    if (details->folders) setFolders(std::move(*details->folders));
}

std::string ObserveFoldersTab::toJSON() const {
    FolderDetails details;
    details.folders = folders_;
    std::string json = details.encode();
    log().debug(json);
    return json;
}

void ObserveFoldersTab::store() {
    platform::UserDefaults& shared = UserDefaultsVellumo::shared();
    shared.setString(kObservedFolders, toJSON());
    shared.synchronize();
}

void ObserveFoldersTab::addFolder(QObject*) {
    QWidget* shown = isViewLoaded() ? view()->window() : nullptr;
    // The dialog needs a window around the view; window() returns the view itself when it stands
    // alone. A dialog that is still open also ends the call, so there is one at a time.
    if (shown == nullptr || shown == view() || dialog_) return;
    auto* dialog = new QFileDialog(shown);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setWindowModality(Qt::WindowModal);
    // Once the closed dialog is deleted, the QPointer dialog_ turns null and addFolder can open
    // another.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(platform::lc(QStringLiteral("Choose a Folder to Observe")));
    dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result != QDialog::Accepted) return;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (urls.isEmpty()) return;
        std::vector<Folder> folders = folders_;
        // A folder already in the list is added again.
        folders.emplace_back(urls.front());
        setFolders(std::move(folders));
        store();
    });
    // Returns at once; the choice arrives in the finished handler above.
    dialog->open();
}

void ObserveFoldersTab::doRemoveFolder(QObject*) {
    if (!ui_) return;
    // A set counts a row once, even if several of its indexes are selected.
    std::set<int> selected;
    if (QItemSelectionModel* selection = ui_->foldersList->selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) selected.insert(index.row());
    }
    // Copying the unselected rows keeps their order and avoids the index shifts of erasing in
    // place: from A, B, C with rows 0 and 2 selected, B remains. With nothing selected the same
    // list is set and stored again.
    std::vector<Folder> kept;
    for (int row = 0; row < static_cast<int>(folders_.size()); ++row) {
        if (!selected.contains(row)) kept.push_back(folders_[static_cast<std::size_t>(row)]);
    }
    setFolders(std::move(kept));
    store();
}

}  // namespace vellumo
