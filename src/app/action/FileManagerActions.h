#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The three actions in the user's file managers: GNOME Files scripts, a
// Dolphin service menu, Nemo actions and Thunar custom actions, made from
// the files of resources/file-manager with the programs' paths filled in.
// Used by `--install-file-manager-actions` and the Actions preferences.
class FileManagerActions {
public:
    struct Programs {
        std::filesystem::path squeeze, ocr, pdfa;
        // The programs in the folder of the running one.
        static Programs besideRunningProgram();
    };
    struct Report {
        std::vector<std::string> written;
        std::vector<std::string> errors;
    };

    // Installs for the current user ($XDG_DATA_HOME, $XDG_CONFIG_HOME). Each
    // file is written atomically; a Thunar action file that cannot be read
    // is left as it is and reported.
    static Report install(const Programs& programs);

    // The user's uca.xml with our actions (by unique id) replaced by `ours`
    // and every other action kept; none, with `error`, when `existing` is not
    // a Thunar action file. An empty `existing` gives just ours.
    static std::optional<QByteArray> mergeThunarActions(const QByteArray& existing, const QByteArray& ours,
                                                        QString* error);

    // Quoting of a program path for the command lines of the files.
    static QString shellQuoted(const QString& path);
    static QString desktopExecQuoted(const QString& path);
    // Nemo's Exec: shell quoting, its own `%%` for a percent sign, then the
    // escapes of a key-file string.
    static QString nemoExecQuoted(const QString& path);
    // Thunar's <command>: shell quoting, `%%` for a percent sign (Thunar
    // expands field codes before the shell sees the line), inside XML
    // character data.
    static QString thunarCommandQuoted(const QString& path);
    // A template with the programs' paths filled in, each quoted by `quote`.
    static QString filled(QString text, const Programs& programs, QString (*quote)(const QString&));
};

}  // namespace vellumo
