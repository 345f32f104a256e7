/*
 * Puts menu entries for the squeeze, OCR and PDF/A programs into the current user's GNOME Files,
 * Dolphin, Nemo and Thunar. A template from the Qt resources is filled with the program paths,
 * quoted for the format it goes into, and written atomically below the data or config folder.
 * Thunar keeps its actions in one file that may hold the user's own, so that file is read, merged
 * by unique id and written back. Failures are collected in the report, and a file that cannot be
 * written does not stop the ones after it.
 */
#include "app/action/FileManagerActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdlib>
#include <memory>

#include "app/libs/logging_common/Log.h"
#include "platform/core/Paths.h"

namespace vellumo {
namespace {

QByteArray resource(const QString& name) {
    QFile file(QStringLiteral(":/file-manager/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString toQString(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// QSaveFile collects the bytes in a temporary file and puts it in place of the target on commit. A
// return before the commit therefore leaves an existing target with its old content. `error` must
// not be null; it is set on every false return.
bool writeAtomically(const QString& path, const QByteArray& bytes, bool executable, std::string* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = "cannot make the folder of " + path.toStdString();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        *error = "cannot write " + path.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    // Set before the commit, so the file already has mode 0755 when it appears under its final
    // name.
    if (executable) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther);
    }
    if (!file.commit()) {
        *error = "cannot write " + path.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

// The unique ids of the actions in a Thunar action file.
QSet<QString> uniqueIds(const QByteArray& xml) {
    QSet<QString> ids;
    QXmlStreamReader reader(xml);
    // A parse error also ends the loop, and the ids found up to then are returned.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("unique-id")) {
            ids.insert(reader.readElementText().trimmed());
        }
    }
    return ids;
}

// The <action> elements of a Thunar action file, each written out as it was
// read, with its unique id; comments between them are kept too.
struct Action {
    QByteArray text;
    // Trimmed. Empty for an action without an id, and for a comment between actions, which is
    // stored as an Action too.
    QString uniqueId;
};

// Copies the file token by token. `depth` counts the open elements: the root is 1, an action 2,
// its fields 3. Reaching depth 2 starts a new text, and closing that element stores it. So an
// action whose unique-id field holds " 7 " becomes one entry with its full text and the id "7".
std::optional<std::vector<Action>> readActions(const QByteArray& xml, QString* error) {
    std::vector<Action> actions;
    // A blank file counts as one without actions; the reader would report it as a premature end of
    // the document.
    if (xml.trimmed().isEmpty()) return actions;
    QXmlStreamReader reader(xml);
    int depth = 0;
    bool inUniqueId = false;
    Action current;
    std::unique_ptr<QXmlStreamWriter> writer;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (depth == 1) {
                    if (reader.name() != QLatin1String("actions")) {
                        *error = QStringLiteral("not a Thunar action file (its root is <%1>)").arg(reader.name());
                        return std::nullopt;
                    }
                    // Goes on with the while loop. The root tag is not copied, because
                    // mergeThunarActions writes its own.
                    continue;
                }
                if (depth == 2) {
                    current = Action{};
                    // The writer appends to `current.text`, so `current` is emptied first, and the
                    // writer is released before the finished entry is copied into the list.
                    writer = std::make_unique<QXmlStreamWriter>(&current.text);
                }
                writer->writeCurrentToken(reader);
                // Only a direct child of the action gives its id; an element of that name nested
                // deeper is copied but not taken as the id.
                inUniqueId = depth == 3 && reader.name() == QLatin1String("unique-id");
                break;
            case QXmlStreamReader::EndElement:
                if (depth >= 2) writer->writeCurrentToken(reader);
                inUniqueId = false;
                if (depth == 2) {
                    writer.reset();
                    current.uniqueId = current.uniqueId.trimmed();
                    actions.push_back(current);
                }
                // Lowered last, since the tests above need the depth of the element being closed.
                --depth;
                break;
            case QXmlStreamReader::Characters:
                // White space between actions is at depth 1 and is dropped; the merge puts a line
                // break after each entry instead. White space inside an action is kept.
                if (depth >= 2) {
                    writer->writeCurrentToken(reader);
                    // The text can come in several tokens, for example around a comment, so the
                    // pieces are joined.
                    if (inUniqueId) current.uniqueId += reader.text();
                }
                break;
            case QXmlStreamReader::Comment:
                if (depth >= 2) {
                    writer->writeCurrentToken(reader);
                } else if (depth == 1) {
                    Action comment;
                    QXmlStreamWriter(&comment.text).writeCurrentToken(reader);
                    actions.push_back(comment);
                }
                break;
            case QXmlStreamReader::Invalid:
                break;
            default:
                // Processing instructions and entity references inside an action are kept; the XML
                // declaration and a DTD come at depth 0 and are dropped.
                if (depth >= 2) writer->writeCurrentToken(reader);
                break;
        }
    }
    // An error discards the actions already read, so a damaged file never reaches the merge as a
    // shortened list.
    if (reader.hasError()) {
        *error = QStringLiteral("the file cannot be read as XML (line %1: %2)")
                     .arg(reader.lineNumber())
                     .arg(reader.errorString());
        return std::nullopt;
    }
    return actions;
}

}  // namespace

FileManagerActions::Programs FileManagerActions::Programs::besideRunningProgram() {
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    return {folder / "vellumo-squeeze", folder / "vellumo-ocr", folder / "vellumo-pdfa"};
}

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// written escaped and opened again: a'b becomes 'a'\''b'.
QString FileManagerActions::shellQuoted(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString FileManagerActions::desktopExecQuoted(const QString& path) {
    // The Exec key's own quoting, then the escapes of a string value.
    QString quoted;
    // The two layers multiply. A dollar sign becomes \$ here and \\$ after the doubling below; a
    // backslash in the path ends up as four.
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QString FileManagerActions::nemoExecQuoted(const QString& path) {
    // For example, /a'b 5% is '/a'\''b 5%' after shell quoting and '/a'\\''b 5%%' at the end.
    QString quoted = shellQuoted(path);
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Key-file escapes, backslash first; a line break would end the value.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return quoted;
}

QString FileManagerActions::thunarCommandQuoted(const QString& path) {
    QString quoted = shellQuoted(path);
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // XML is the outermost layer and is undone first on reading, so its escapes are applied last.
    // Single quotes pass through unchanged.
    return quoted.toHtmlEscaped();
}

// The quoting functions add their own outer quotes, so the inserted path forms a complete
// argument.
QString FileManagerActions::filled(QString text, const Programs& programs, QString (*quote)(const QString&)) {
    text.replace(QStringLiteral("@VELLUMO_SQUEEZE@"), quote(toQString(programs.squeeze)));
    text.replace(QStringLiteral("@VELLUMO_OCR@"), quote(toQString(programs.ocr)));
    text.replace(QStringLiteral("@VELLUMO_PDFA@"), quote(toQString(programs.pdfa)));
    return text;
}

// Kept entries come first in their old order, then ours. With existing ids 1, 2, 3 and ours being
// 2, the result is 1, 3, 2, so installing again replaces our actions instead of adding them twice.
std::optional<QByteArray> FileManagerActions::mergeThunarActions(const QByteArray& existing, const QByteArray& ours,
                                                                 QString* error) {
    QString ownError;
    auto own = readActions(ours, &ownError);
    if (!own) {
        if (error) *error = QStringLiteral("our actions: ") + ownError;
        return std::nullopt;
    }
    auto theirs = readActions(existing, error);
    if (!theirs) return std::nullopt;
    const QSet<QString> ourIds = uniqueIds(ours);
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n";
    for (const auto& action : *theirs) {
        // An entry without an id cannot be matched with ours and is kept, as are the user's
        // comments.
        if (!action.uniqueId.isEmpty() && ourIds.contains(action.uniqueId)) continue;
        out += action.text + "\n";
    }
    for (const auto& action : *own) {
        // Leaves out the comments of our template. They have no id, so the loop above would keep
        // them at the next install and they would pile up.
        if (!action.uniqueId.isEmpty()) out += action.text + "\n";
    }
    out += "</actions>\n";
    return out;
}

FileManagerActions::Report FileManagerActions::install(const Programs& programs) {
    Report report;
    const QString data = toQString(platform::Paths::dataHome());
    const QString config = toQString(platform::Paths::configHome());
    auto write = [&](const QString& path, const QByteArray& bytes, bool executable) {
        std::string error;
        if (writeAtomically(path, bytes, executable, &error)) {
            report.written.push_back(path.toStdString());
        } else {
            report.errors.push_back(error);
        }
    };
    auto text = [&](const QString& name, QString (*quote)(const QString&)) {
        return filled(QString::fromUtf8(resource(name)), programs, quote).toUtf8();
    };

    const struct {
        // `resource` is the template's name below the resource prefix. `title` becomes the
        // script's file name, which GNOME Files shows in its menu, so it must not contain a slash.
        const char* resource;
        const char* title;
    } scripts[] = {{"nautilus/squeeze.sh", "Squeeze with Vellumo"},
                   {"nautilus/ocr.sh", "Recognise Text with Vellumo"},
                   {"nautilus/pdfa.sh", "Convert to PDF-A with Vellumo"}};
    for (const auto& script : scripts) {
        write(data + "/nautilus/scripts/" + script.title, text(script.resource, shellQuoted), true);
    }
    // Dolphin runs service menus of the user's folder only when they are executable.
    write(data + "/kio/servicemenus/vellumo-actions.desktop", text("dolphin/vellumo-actions.desktop", desktopExecQuoted),
          true);
    // Nemo reads these as descriptions and does not run them, so they need no executable bit.
    for (const char* name : {"vellumo-squeeze.nemo_action", "vellumo-ocr.nemo_action", "vellumo-pdfa.nemo_action"}) {
        write(data + "/nemo/actions/" + name, text(QStringLiteral("nemo/") + name, nemoExecQuoted), false);
    }

    // Thunar: the user's file, else the system's (whose actions the user has
    // so far), merged with ours.
    const QString userFile = config + "/Thunar/uca.xml";
    QByteArray existing;
    QFile current(userFile);
    if (current.exists()) {
        // Going on with empty content here would replace the user's actions with ours alone, so
        // the Thunar part ends instead.
        if (!current.open(QIODevice::ReadOnly)) {
            report.errors.push_back("cannot read " + userFile.toStdString() + "; Thunar actions not installed");
            return report;
        }
        existing = current.readAll();
    } else {
        const char* dirs = std::getenv("XDG_CONFIG_DIRS");
        const QString list = dirs && *dirs ? QString::fromLocal8Bit(dirs) : QStringLiteral("/etc/xdg");
        // The folders are tried in order of preference and the first file that opens is used. If
        // there is none, `existing` stays empty and the result holds just our actions.
        for (const QString& dir : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            QFile shipped(dir + "/Thunar/uca.xml");
            if (shipped.open(QIODevice::ReadOnly)) {
                existing = shipped.readAll();
                break;
            }
        }
    }
    QString error;
    auto merged = mergeThunarActions(existing, text("thunar/uca-actions.xml", thunarCommandQuoted), &error);
    if (!merged) {
        report.errors.push_back(userFile.toStdString() + ": " + error.toStdString() +
                                "; left as it is, Thunar actions not installed");
    } else {
        write(userFile, *merged, false);
    }
    for (const auto& file : report.written) log().info("File-manager action installed: " + file);
    for (const auto& problem : report.errors) log().warning("File-manager action not installed: " + problem);
    return report;
}

}  // namespace vellumo
