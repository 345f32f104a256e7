/*
 * Shows the languages as checkable rows and keeps the chosen codes in selection_, whose order is
 * the order of choice and not of the rows. The widgets are built on the first call of view(),
 * which also reads the stored choice and ticks the matching rows. From then on a tick by the user
 * goes through itemChanged, which updates selection_ and calls store to save it and notify
 * observers. The updating_ flag separates ticks set by code from those of the user.
 */
#include "kits/vellumokit_ui/SmartOCRLanguageViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "kits/vellumokit/ocr/OCRSettings.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/SmartOCR.h"
#include "kits/vellumokit/ocr/SmartOCRLanguages.h"
#include "kits/vellumokit/ocr/TessdataFolders.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace vellumokit {

namespace {
constexpr int kCodeRole = Qt::UserRole + 1;
}

SmartOCRLanguageViewController::SmartOCRLanguageViewController()
    : SmartOCRLanguageViewController(OCRSettings::sharedSuite()) {}

SmartOCRLanguageViewController::SmartOCRLanguageViewController(platform::UserDefaults& defaults)
    : defaults_(defaults) {}

SmartOCRLanguageViewController::~SmartOCRLanguageViewController() {
    // A view nobody took over goes with its controller.
    if (view_ && view_->parent() == nullptr) delete view_.data();
}

QWidget* SmartOCRLanguageViewController::view() {
    if (!view_) loadView();
    return view_;
}

void SmartOCRLanguageViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName("SmartOCRLanguageView");
    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(platform::lc("Languages of the text on your pages:"), view);
    filter_ = new QLineEdit(view);
    filter_->setObjectName("filter");
    filter_->setPlaceholderText(platform::lc("Filter"));
    filter_->setClearButtonEnabled(true);
    list_ = new QListWidget(view);
    list_->setObjectName("languages");
    layout->addWidget(label);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);

    for (const SmartOCRLanguage& language : SmartOCRLanguages::shared().languages()) {
        auto* item = new QListWidgetItem(QString::fromStdString(language.title), list_);
        item->setData(kCodeRole, QString::fromStdString(language.code));
        item->setToolTip(QString::fromStdString(language.code));
        // Rows can be ticked but not selected, so the check mark is the only state a row shows.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    }
    view_ = view;
    reloadSelection();
    // Connected after the rows are filled and ticked, so building the view neither stores nor
    // posts anything.
    connect(list_, &QListWidget::itemChanged, this, &SmartOCRLanguageViewController::itemChanged);
    connect(filter_, &QLineEdit::textChanged, this, &SmartOCRLanguageViewController::applyFilter);
}

// Needs list_ to exist. The default languages stand in only when nothing is stored under the key,
// and they are not written back here.
void SmartOCRLanguageViewController::reloadSelection() {
    selection_ = TessdataFolders::splitLanguages(
        defaults_.stringForKey(OCRLanguages).value_or(SmartOCR::kDefaultLanguages));
    updating_ = true;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const std::string code = item->data(kCodeRole).toString().toStdString();
        const bool chosen = std::find(selection_.begin(), selection_.end(), code) != selection_.end();
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
}

void SmartOCRLanguageViewController::itemChanged(QListWidgetItem* item) {
    if (updating_) return;
    const std::string code = item->data(kCodeRole).toString().toStdString();
    auto found = std::find(selection_.begin(), selection_.end(), code);
    if (item->checkState() == Qt::Checked) {
        // The signal also fires for changes other than the check state, so a row that already
        // agrees with selection_ ends here without a store.
        if (found != selection_.end()) return;
        // New choices go to the end: with eng and deu chosen, unticking eng and ticking it again
        // gives "deu+eng".
        selection_.push_back(code);
    } else {
        if (found == selection_.end()) return;
        if (selection_.size() == 1) {
            // Recognition needs a language: the last one stays.
            updating_ = true;
            // Setting the tick raises itemChanged again from inside this call; the flag makes that
            // nested call return at once.
            item->setCheckState(Qt::Checked);
            updating_ = false;
            return;
        }
        selection_.erase(found);
    }
    store();
}

// Matches the title or the code, ignoring case and outer spaces. Rows are only hidden, so a chosen
// language that is filtered out stays chosen.
void SmartOCRLanguageViewController::applyFilter(const QString& text) {
    const QString wanted = text.trimmed();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive) ||
                           item->data(kCodeRole).toString().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
    }
}

void SmartOCRLanguageViewController::store() {
    const QString joined = QString::fromStdString(TessdataFolders::joinLanguages(selection_));
    // The new value is saved before the notification goes out, so an observer that reads the
    // defaults finds the same text as in objectValue.
    defaults_.setString(OCRLanguages, joined.toStdString());
    platform::Notification notification;
    notification.name = kDidUpdateLanguages;
    notification.object = this;
    notification.objectValue = joined;
    platform::NotificationCenter::defaultCenter().post(notification);
}

}  // namespace vellumokit
