/*
 * Presses the help button of the preference tabs and catches the address that would otherwise open
 * in a browser. The tabs come from a table of keywords and factories, so one loop covers them with
 * a web host and another without. UrlCatcher and HostOverride change process-wide state for as
 * long as they live and have to exist before a button is clicked.
 */
#include <QAbstractButton>
#include <QDesktopServices>
#include <QUrl>
#include <functional>
#include <memory>

#include "PreferencesFixture.h"
#include "app/preferences/ActionsTab.h"
#include "app/preferences/GeneralTab.h"
#include "app/preferences/ObserveFoldersTab.h"
#include "app/preferences/SqueezeTab.h"
#include "app/preferences/TextRecognitionTab.h"
#include "platform/core/ProductWebHost.h"

using namespace preferencestest;

namespace {

// Catches the addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name, so "open" has to match a slot of this class. Both schemes
    // are caught, so a wrong scheme fails the comparison instead of starting a browser.
    UrlCatcher() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

struct HostOverride {
    explicit HostOverride(const QString& host) { platform::ProductWebHost::setHostOverride(host); }
    // An empty optional takes the override away, so the next test starts with the regular host.
    ~HostOverride() { platform::ProductWebHost::setHostOverride(std::nullopt); }
};

struct TabCase {
    const char* keyword;
    // A function instead of a finished tab, because the table below is built before main runs,
    // when there is no application yet for widgets to live in.
    std::function<std::unique_ptr<vellumo::BaseTab>()> make;
};

const TabCase tabCases[] = {
    {"general", [] { return std::make_unique<vellumo::GeneralTab>(); }},
    {"ocr", [] { return std::make_unique<vellumo::TextRecognitionTab>(); }},
    {"squeeze", [] { return std::make_unique<vellumo::SqueezeTab>(); }},
    {"folders", [] { return std::make_unique<vellumo::ObserveFoldersTab>(); }},
    {"batch", [] { return std::make_unique<vellumo::ActionsTab>(); }},
};

QAbstractButton* helpButton(vellumo::BaseTab& tab) { return tab.view()->findChild<QAbstractButton*>("helpButton"); }

}  // namespace

class HelpPages : public PreferencesTest {};

TEST_F(HelpPages, EveryTabsHelpButtonOpensItsPageOnTheProductsHost) {
    UrlCatcher catcher;
    HostOverride host("help.example.org");
    for (const TabCase& c : tabCases) {
        SCOPED_TRACE(c.keyword);
        // The catcher is shared by the whole loop, and the counts of one and two below hold for a
        // single tab.
        catcher.opened.clear();
        auto tab = c.make();
        QAbstractButton* button = helpButton(*tab);
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_EQ(catcher.opened.size(), 1);
        // Both placeholders take the same keyword: for "ocr" the query ends in kw=ocr and the
        // fragment is ocr too.
        const QString expected =
            QStringLiteral("https://help.example.org/help?ref=app&kw=%1#%1").arg(QString::fromLatin1(c.keyword));
        EXPECT_EQ(catcher.opened.front().toString(QUrl::FullyEncoded), expected);
        // The command by its selector does the same.
        EXPECT_TRUE(tab->tryToPerform("doOpenHelp:", nullptr));
        EXPECT_EQ(catcher.opened.size(), 2);
    }
}

TEST_F(HelpPages, WithoutAWebHostNothingOpens) {
    UrlCatcher catcher;
    // The braces matter: with parentheses this line would declare a function and no override would
    // be set.
    HostOverride host{QString()};
    for (const TabCase& c : tabCases) {
        SCOPED_TRACE(c.keyword);
        auto tab = c.make();
        helpButton(*tab)->click();
        // The missing address is checked as well as the silent click, so the button is quiet
        // because there is nothing to open.
        EXPECT_FALSE(vellumo::BaseTab::helpURL(QString::fromLatin1(c.keyword)).has_value());
    }
    EXPECT_TRUE(catcher.opened.isEmpty());
}

#include "HelpPagesTest.moc"
