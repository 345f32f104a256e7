#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "app/libs/extensions/AppSharedUserDefaultsController.h"
#include "platform/ui/ViewController.h"

namespace vellumo {

// The base of every preferences tab: a view controller whose view comes from
// the tab's .ui file, with its controls bound to the shared settings suite,
// and the tab's help page.
class BaseTab : public platform::ViewController {
    Q_OBJECT
    Q_PROPERTY(bool macOS11OrNewer READ macOS11OrNewer)
public:
    explicit BaseTab(QObject* parent = nullptr);
    ~BaseTab() override;

    // The system check the tabs' layouts once asked; always true here.
    bool macOS11OrNewer() const { return true; }

    // The help page on the product's web host for the keyword
    // ("https://<host>/help?ref=app&kw=<keyword>#<keyword>"); none without a host.
    static std::optional<QUrl> helpURL(const QString& keyword);
    // Opens it in the user's browser; without an address nothing happens.
    static void openHelp(const QString& keyword);

    // The help keyword of the tab.
    virtual QString helpKeyword() const = 0;
    void doOpenHelp(QObject* sender);

protected:
    AppSharedUserDefaultsController& bindings() { return bindings_; }

private:
    AppSharedUserDefaultsController bindings_;
};

}  // namespace vellumo
