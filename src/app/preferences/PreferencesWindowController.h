#pragma once

#include "platform/ui/Document.h"
#include "platform/ui/WindowController.h"

namespace vellumo {

class PreferencesTabs;

// The preferences window: its content is PreferencesTabs. The application
// makes it on the first preferences command and keeps it.
class PreferencesWindowController : public platform::WindowController {
    Q_OBJECT
public:
    // The name it is made by.
    static constexpr const char* kIdentifier = "PreferencesWindowController";

    explicit PreferencesWindowController(QObject* parent = nullptr);
    ~PreferencesWindowController() override;

    // Lets the application make this window by its identifier.
    static void registerFactory();

    PreferencesTabs* tabs() const { return tabs_; }
    QString windowNibName() const override { return QString::fromLatin1(kIdentifier); }

protected:
    void windowDidLoad() override;

private:
    PreferencesTabs* tabs_;
};

}  // namespace vellumo
