#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace platform {
class UserDefaults;
}

namespace vellumokit {

// The language choice of VellumoKit's own engine: the installed languages as
// a checkable list with a filter. A change is stored under OCRLanguages in
// the shared suite ("eng+deu", the languages in the order they were chosen)
// and posted as "KeshOCRDidUpdateLanguages" with the new selection as the
// notification's value. At least one language stays chosen. Main thread only.
class SmartOCRLanguageViewController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDidUpdateLanguages = "KeshOCRDidUpdateLanguages";

    // With the shared suite, or another store (tests).
    SmartOCRLanguageViewController();
    explicit SmartOCRLanguageViewController(platform::UserDefaults& defaults);
    ~SmartOCRLanguageViewController() override;

    // Built on first use; the embedding view takes it over.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }

    // The chosen codes, in the order they are stored.
    std::vector<std::string> selection() const { return selection_; }

    // For tests and the embedding tab.
    QListWidget* listWidget() const { return list_; }
    QLineEdit* filterField() const { return filter_; }

private:
    void loadView();
    void reloadSelection();
    void itemChanged(QListWidgetItem* item);
    void applyFilter(const QString& text);
    void store();

    platform::UserDefaults& defaults_;
    QPointer<QWidget> view_;
    QListWidget* list_ = nullptr;
    QLineEdit* filter_ = nullptr;
    std::vector<std::string> selection_;
    bool updating_ = false;
};

}  // namespace vellumokit
