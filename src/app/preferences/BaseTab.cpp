/*
 * Registers the help action the tabs share and turns a tab's keyword into an address that is
 * opened in the browser.
 */
#include "app/preferences/BaseTab.h"

#include <QUrlQuery>

#include "platform/core/ProductWebHost.h"
#include "platform/ui/Workspace.h"

namespace vellumo {

BaseTab::BaseTab(QObject* parent) : platform::ViewController(parent) {
    addAction("doOpenHelp:", [this](QObject* sender) { doOpenHelp(sender); });
}

BaseTab::~BaseTab() = default;

std::optional<QUrl> BaseTab::helpURL(const QString& keyword) {
    std::optional<QUrl> url = platform::ProductWebHost::url(QStringLiteral("/help"));
    if (!url) return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ref"), QStringLiteral("app"));
    query.addQueryItem(QStringLiteral("kw"), keyword);
    url->setQuery(query);
    url->setFragment(keyword);
    return url;
}

void BaseTab::openHelp(const QString& keyword) {
    if (auto url = helpURL(keyword)) platform::Workspace::open(*url);
}

// helpKeyword is virtual, so the one action registered in this base class opens the page of
// whichever tab receives it.
void BaseTab::doOpenHelp(QObject*) { openHelp(helpKeyword()); }

}  // namespace vellumo
