#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

// Addresses on the product's web host (help pages, update feeds): https
// URLs built from the host, which is a build setting, and a fixed path. An
// empty host means the product has no web pages: no address is made then.
class ProductWebHost {
public:
    // The host (with an optional port); empty when there is none.
    static QString host();
    // "https://<host><pathAndQuery>"; pathAndQuery starts with "/" and may
    // carry a query and a fragment ("/help?ref=app&kw=ocr#ocr"). None
    // without a host or for a path that does not start with "/".
    static std::optional<QUrl> url(const QString& pathAndQuery);

    // Replaces the built-in host (tests); an empty optional restores it.
    // A host that is no host name (letters, digits, dots and hyphens, and a
    // port) counts as none.
    static void setHostOverride(std::optional<QString> host);

    // Whether a text is a usable host: letters, digits, dots, hyphens, and
    // an optional ":port".
    static bool isValidHost(const QString& host);
};

}  // namespace platform
