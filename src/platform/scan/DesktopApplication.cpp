/*
 * Finds installed applications by their desktop entries and starts them. A lookup locates the
 * entry file and checks it; open() reads its Exec line, splits it into arguments and starts the
 * first as a detached process with the rest. Both read the file afresh through one small parser,
 * so nothing is kept between calls.
 */
#include "platform/scan/DesktopApplication.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace platform {
namespace {

// The [Desktop Entry] group's value of a key, unlocalised.
std::optional<QString> entryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the search area, so an Exec line of a later action group
            // is not taken.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        // Splits at the first equals sign, so "Exec=app --a=b" gives "app --a=b". The first
        // matching key wins.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        if (line.left(equals).trimmed() == key) return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> DesktopApplication::pathForBundleIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/'))) return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identifier + QStringLiteral(".desktop"));
    if (path.isEmpty()) return std::nullopt;
    // Only the entry located first counts: if it is hidden, the result is none even when another
    // folder has one of the same name.
    if (entryValue(path, QStringLiteral("Hidden")).value_or(QString()) == QLatin1String("true")) return std::nullopt;
    if (entryValue(path, QStringLiteral("Exec")).value_or(QString()).isEmpty()) return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

QStringList DesktopApplication::execArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character as it is, so an escaped quote
            // does not end the quoting.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Remembers that quotes were seen, so that "" yields an empty argument instead of
            // nothing.
            any = true;
        } else if (c.isSpace()) {
            if (any || !current.isEmpty()) arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty()) arguments << current;
    // Field codes stand for files and URLs, of which there are none here;
    // "%%" is a percent sign.
    QStringList result;
    for (const QString& argument : arguments) {
        // For example, app "My File" %U gives app and My File, while 100%% becomes 100%.
        if (argument.size() == 2 && argument[0] == QLatin1Char('%') && argument[1] != QLatin1Char('%')) continue;
        QString copy = argument;
        copy.replace(QStringLiteral("%%"), QStringLiteral("%"));
        result << copy;
    }
    return result;
}

bool DesktopApplication::open(const QString& desktopFile) {
    const QStringList arguments = execArguments(entryValue(desktopFile, QStringLiteral("Exec")).value_or(QString()));
    if (arguments.isEmpty()) return false;
    return QProcess::startDetached(arguments.front(), arguments.mid(1));
}

}  // namespace platform
