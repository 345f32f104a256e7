/*
 * Builds the text recognition page: it embeds the kit's language view, fills a popup with the
 * languages of the system engine and binds the controls to their settings. The popup is filled and
 * its stored language selected with signals blocked, so that opening the page does not count as a
 * choice. Everything is set up once, in viewDidLoad(), after loadView() has created the widgets.
 */
#include "app/preferences/TextRecognitionTab.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTabWidget>

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/ExtensionView.h"
#include "app/main_controller/VisionLanguageName.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/zvVisionOCR.h"
#include "kits/vellumokit_ui/SmartOCRLanguageViewController.h"
#include "ui_TextRecognitionTab.h"

namespace vellumo {
namespace {

// Formats the codes for the log, quoted and separated by commas: two codes give ["en-US",
// "de-DE"], none gives [].
std::string describeList(const std::vector<std::string>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + codes[i] + "\"";
    }
    return text + "]";
}

}  // namespace

TextRecognitionTab::TextRecognitionTab(QObject* parent) : BaseTab(parent) {}

TextRecognitionTab::~TextRecognitionTab() = default;

ExtensionView* TextRecognitionTab::extView() const { return ui_ ? ui_->extView : nullptr; }
QComboBox* TextRecognitionTab::languagesButton() const { return ui_ ? ui_->languagesButton : nullptr; }
QWidget* TextRecognitionTab::notAvailable() const { return ui_ ? ui_->notAvailable : nullptr; }
QTabWidget* TextRecognitionTab::tabView() const { return ui_ ? ui_->tabView : nullptr; }

QWidget* TextRecognitionTab::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::TextRecognitionTab>();
    ui_->setupUi(view);
    return view;
}

void TextRecognitionTab::viewDidLoad() {
    BaseTab::viewDidLoad();
    languageController_ = std::make_unique<vellumokit::SmartOCRLanguageViewController>();
    // The container only shows the view; languageController_ keeps its controller alive along with
    // the tab.
    ui_->extView->setContainerView(languageController_->view());

    // The system engine is always there: its page stays and the notice goes.
    fillLanguages();
    // The page is found by position, so the order of pages in the form matters. removeTab() does
    // not delete the page, so its widgets still exist.
    ui_->tabView->removeTab(2);

    using namespace vellumokit;
    bindings().bind(ui_->OCREngine, OCREngine);
    bindings().bind(ui_->VisionBest, VisionBest);
    bindings().bind(ui_->VisionLangCorrection, VisionLangCorrection);
    connect(ui_->helpButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doOpenHelp:", ui_->helpButton); });
}

void TextRecognitionTab::fillLanguages() {
    std::vector<std::string> codes = vellumokit::zvVisionOCR::availableLanguages();
    log().object(describeList(codes));
    // Logged before this fallback, the list shows what the engine really reported. The popup has
    // at least one entry either way.
    if (codes.empty()) codes = {"en-US"};

    QComboBox* button = ui_->languagesButton;
    {
        // Filling and selecting are no choice of the user's: nothing is written.
        const QSignalBlocker blocker(button);
        button->clear();
        for (const std::string& code : codes) {
            button->addItem(visionLanguageName(code), QString::fromStdString(code));
        }
        // Qt selects the first item added to an empty combo box; this undoes it, so that no
        // language looks chosen before the setting is read.
        button->setCurrentIndex(-1);
    }
    // Only a choice of the user's is stored; a stored code the engine lacks
    // stays as it is.
    bindings().bind(button, vellumokit::VisionLanguage, platform::UserDefaultsController::ComboValue::data);
    const QSignalBlocker blocker(button);
    const std::optional<std::string> stored = UserDefaultsVellumo::shared().stringForKey(vellumokit::VisionLanguage);
    if (!stored) {
        // With no stored language the popup stays blank instead of suggesting a choice.
        button->setCurrentIndex(-1);
        return;
    }
    const int index = button->findData(QString::fromStdString(*stored));
    // With "en-US" and "de-DE" listed, a stored "de-DE" gives index 1. A code not listed gives -1,
    // and the first language is shown.
    button->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace vellumo
