#pragma once

#include <memory>

#include "app/preferences/BaseTab.h"

class QComboBox;
class QTabWidget;

namespace Ui {
class TextRecognitionTab;
}

namespace vellumokit {
class SmartOCRLanguageViewController;
}

namespace vellumo {

class ExtensionView;

// The Text Recognition tab: the engine choice, the languages of VellumoKit's
// engine (the kit's own view) and the system engine's language, accuracy and
// correction. Main thread only.
class TextRecognitionTab : public BaseTab {
    Q_OBJECT
public:
    explicit TextRecognitionTab(QObject* parent = nullptr);
    ~TextRecognitionTab() override;

    QString helpKeyword() const override { return QStringLiteral("ocr"); }

    // Outlets, set when the view loads.
    ExtensionView* extView() const;
    QComboBox* languagesButton() const;
    QWidget* notAvailable() const;
    QTabWidget* tabView() const;
    const Ui::TextRecognitionTab& ui() const { return *ui_; }
    vellumokit::SmartOCRLanguageViewController* languageController() const { return languageController_.get(); }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void fillLanguages();

    std::unique_ptr<Ui::TextRecognitionTab> ui_;
    // The kit's controller is no view controller of ours: the container
    // shows its view, and the tab keeps the controller.
    std::unique_ptr<vellumokit::SmartOCRLanguageViewController> languageController_;
};

}  // namespace vellumo
