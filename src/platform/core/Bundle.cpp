/*
 * Looks up user-visible texts in string tables by language, resource root and table name.
 * localizedString() asks lookup(), which walks the languages of searchOrder() and the roots, and
 * gets each table through table(), which reads and parses a file on first use and then serves it
 * from a cache. Parser turns the text of a table into key and value pairs. mutex_ guards the
 * roots, the preferred languages and the cache; it is not recursive, so no method may call another
 * locking one while holding it.
 */
#include "platform/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include "platform/core/PlatformLog.h"

// The tables of resources/strings live in this library; a program linking
// it statically still needs their registration to run.
static void initStringResources() {
#ifdef VELLUMO_HAVE_STRING_RESOURCES
    // The macro declares a function where it is used, so it has to stand outside any namespace.
    Q_INIT_RESOURCE(vellumo_strings);
#endif
}

namespace platform {
namespace {

// Reads entries one after another, with pos_ as the only moving state. It keeps a reference to the
// text, which must outlive the parser.
class Parser {
public:
    explicit Parser(const QString& text) : text_(text) {}

    Bundle::Table run(QString* error) {
        Bundle::Table table;
        while (true) {
            skipSpaceAndComments();
            if (atEnd()) break;
            std::optional<QString> key = token();
            if (!key) return fail(table, error, "a key was expected");
            skipSpaceAndComments();
            if (atEnd() || text_[pos_] != '=') return fail(table, error, "\"=\" was expected");
            ++pos_;
            skipSpaceAndComments();
            std::optional<QString> value = token();
            if (!value) return fail(table, error, "a value was expected");
            skipSpaceAndComments();
            if (atEnd() || text_[pos_] != ';') return fail(table, error, "\";\" was expected");
            ++pos_;
            // A key that occurs twice keeps its last value.
            table.insert(*key, *value);
        }
        return table;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    Bundle::Table fail(Bundle::Table& table, QString* error, const char* what) {
        if (error) *error = QString("line %1: %2").arg(line()).arg(what);
        return table;
    }

    int line() const { return static_cast<int>(text_.left(pos_).count('\n')) + 1; }

    void skipSpaceAndComments() {
        while (!atEnd()) {
            const QChar c = text_[pos_];
            // U+FEFF, the byte order mark, is not a space to isSpace() and has to be named.
            if (c.isSpace() || c == QChar(0xFEFF)) {
                ++pos_;
            } else if (text_.mid(pos_, 2) == "//") {
                while (!atEnd() && text_[pos_] != '\n') ++pos_;
            } else if (text_.mid(pos_, 2) == "/*") {
                const qsizetype end = text_.indexOf("*/", pos_ + 2);
                pos_ = end < 0 ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // Reads a quoted text or a bare word, for keys and values alike, and returns nothing if there
    // is neither. An empty quoted text is a valid result, distinct from nothing.
    std::optional<QString> token() {
        if (atEnd()) return std::nullopt;
        if (text_[pos_] != '"') {
            // A bare word, as the format allows for simple keys.
            const qsizetype start = pos_;
            while (!atEnd() && (text_[pos_].isLetterOrNumber() || QString("_.-$:/").contains(text_[pos_]))) ++pos_;
            // No character was accepted, so pos_ still stands on the offending one and fail()
            // reports its line.
            if (pos_ == start) return std::nullopt;
            return text_.mid(start, pos_ - start);
        }
        ++pos_;
        QString result;
        while (!atEnd()) {
            const QChar c = text_[pos_++];
            if (c == '"') return result;
            if (c != '\\') {
                result += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            const QChar e = text_[pos_++];
            switch (e.unicode()) {
            case 'n': result += '\n'; break;
            case 't': result += '\t'; break;
            case 'r': result += '\r'; break;
            case 'U':
            case 'u': {
                bool ok = false;
                const uint code = text_.mid(pos_, 4).toUInt(&ok, 16);
                // The length is checked as well, because near the end mid() returns fewer than
                // four characters, which could still parse as a number.
                if (!ok || pos_ + 4 > text_.size()) return std::nullopt;
                pos_ += 4;
                // Each escape adds one UTF-16 unit: \U00e9 gives "é", while a character beyond
                // U+FFFF takes two escapes, one for each surrogate.
                result += QChar(static_cast<char16_t>(code));
                break;
            }
            default: result += e; break;  // \" \\ and anything else as itself
            }
        }
        return std::nullopt;
    }

    const QString& text_;
    qsizetype pos_ = 0;
};

}  // namespace

Bundle& Bundle::main() {
    static Bundle* bundle = [] {
        initStringResources();
        return new Bundle;  // lives until the process ends: any thread may look up texts
    }();
    return *bundle;
}

Bundle::Bundle(QString root) : roots_{std::move(root)} {}

void Bundle::addResourceRoot(const QString& root) {
    std::lock_guard lock(mutex_);
    // Put in front, as lookup() tries the roots in list order. Cached tables stay valid, since
    // their ids contain the root.
    roots_.prepend(root);
}

QStringList Bundle::roots() const {
    std::lock_guard lock(mutex_);
    return roots_;
}

Bundle::Table Bundle::parseStrings(const QString& text, QString* error) { return Parser(text).run(error); }

void Bundle::setPreferredLanguages(QStringList languages) {
    std::lock_guard lock(mutex_);
    preferred_ = std::move(languages);
}

QStringList Bundle::preferredLanguages() const {
    {
        std::lock_guard lock(mutex_);
        // A list that was set wins even when it is empty; lookup() then goes straight to the base
        // language.
        if (preferred_) return *preferred_;
    }
    return QLocale::system().uiLanguages();
}

QStringList Bundle::localizations() const {
    QStringList languages;
    for (const QString& root : roots()) {
        for (const QString& language : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!languages.contains(language)) languages << language;
        }
    }
    return languages;
}

QStringList Bundle::searchOrder() const {
    QStringList order;
    auto add = [&](const QString& language) {
        if (!language.isEmpty() && !order.contains(language)) order << language;
    };
    for (QString language : preferredLanguages()) {
        // Both spellings are tried, then the language alone: "pt_BR" gives "pt-BR", "pt_BR", "pt"
        // and finally "en".
        language.replace('_', '-');
        add(language);
        add(QString(language).replace('-', '_'));
        add(language.section('-', 0, 0));
    }
    add(kBaseLanguage);
    return order;
}

std::shared_ptr<const Bundle::Table> Bundle::table(const QString& root, const QString& language,
                                                   const QString& name) const {
    const QString id = root + "/" + language + "/" + name;
    {
        std::lock_guard lock(mutex_);
        if (auto it = tables_.constFind(id); it != tables_.constEnd()) return *it;
    }
    // Loaded without the lock, so other lookups need not wait for the file. Two threads may load
    // the same table; the later insert replaces the earlier, and shared pointers keep the replaced
    // one alive for its readers. A missing file is cached as an empty table and not looked for
    // again.
    auto loaded = std::make_shared<Table>();
    QFile file(id + ".strings");
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            QString error;
            *loaded = parseStrings(QString::fromUtf8(file.readAll()), &error);
            if (!error.isEmpty()) {
                platformLog(kPlatformLogWarning, "Bundle: string table " + id.toStdString() + " is damaged at " +
                                                     error.toStdString() + "; later entries are missing");
            }
        } else {
            platformLog(kPlatformLogWarning, "Bundle: cannot read string table " + id.toStdString());
        }
    }
    std::lock_guard lock(mutex_);
    return *tables_.insert(id, std::move(loaded));
}

std::optional<QString> Bundle::lookup(const QString& key, const QString& tableName) const {
    const QString name = tableName.isEmpty() ? QString(kDefaultTable) : tableName;
    const QStringList folders = roots();
    // Languages outside, roots inside: a text in the user's language from the last root beats an
    // English one from the first.
    for (const QString& language : searchOrder()) {
        for (const QString& root : folders) {
            auto entries = table(root, language, name);
            if (auto it = entries->constFind(key); it != entries->constEnd()) return *it;
        }
    }
    return std::nullopt;
}

QString Bundle::localizedString(const QString& key, const QString& value, const QString& tableName) const {
    if (auto found = lookup(key, tableName)) return *found;
    return value.isEmpty() ? key : value;
}

}  // namespace platform
