#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// The string tables of the running program: key = value tables
// (resources/strings/<language>/<Table>.strings, UTF-8) compiled in as Qt
// resources under ":/strings". "en" is the base language: a key missing in the
// user's language is looked up there, and a key missing everywhere reads as
// itself.
//
// A table holds entries of the form  "key" = "value";  whose texts may use
// the escapes of quote, backslash, n, t, r and U0041 (a UTF-16 code), with
// block or line comments between entries.
class Bundle {
public:
    static Bundle& main();
    explicit Bundle(QString root = QStringLiteral(":/strings"));

    // The translation of the key in the table ("Localizable" when empty); when
    // there is none, `value`, or the key itself when `value` is empty.
    QString localizedString(const QString& key, const QString& value = {}, const QString& table = {}) const;
    std::optional<QString> lookup(const QString& key, const QString& table = {}) const;

    // Languages in the order they are tried before "en": the user's
    // (LANGUAGE, LC_ALL, LC_MESSAGES, LANG through Qt) unless set here.
    void setPreferredLanguages(QStringList languages);
    QStringList preferredLanguages() const;
    // The language folders the resources offer.
    QStringList localizations() const;
    // Tables under this resource folder are searched before the others
    // (tests bring their own tables this way).
    void addResourceRoot(const QString& root);

    using Table = QHash<QString, QString>;
    // The entries of one table text; `error` tells where parsing stopped
    // (entries before that point are kept).
    static Table parseStrings(const QString& text, QString* error = nullptr);

    static constexpr const char* kDefaultTable = "Localizable";
    static constexpr const char* kBaseLanguage = "en";

private:
    QStringList searchOrder() const;
    std::shared_ptr<const Table> table(const QString& root, const QString& language, const QString& name) const;
    QStringList roots() const;

    QStringList roots_;
    mutable std::mutex mutex_;
    std::optional<QStringList> preferred_;
    mutable QHash<QString, std::shared_ptr<const Table>> tables_;  // "<root>/<language>/<table>"
};

}  // namespace platform
