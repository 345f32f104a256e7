#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAbstractButton;
class QMessageBox;

namespace vellumo {

// Moves a portable copy into ~/Applications. A portable copy is a folder
// named "Vellumo" as `cmake --install` lays it out (bin/ with the programs,
// share/ with the desktop entry and the icon); the copy of the running
// program is the folder above its bin/. A build tree, a copy under /usr or
// /opt and one in an Applications folder are never offered a move.
//
// When the user agrees, the copy goes to ~/Applications/Vellumo (plainly,
// or through one pkexec call of `vellumo --install-copy` when the folder is
// not writable), the desktop entry is written for the new place, and the new
// copy starts with `--relaunch-after <pid>` and the launch's files while
// this process ends.
class AppMover {
public:
    // Called first in did-finish-launching, on the main thread. May end the
    // process (with 0, from the main queue) after starting the new copy.
    static void moveIfNecessary();

    // The files and addresses of this launch, handed to the relaunched copy.
    static void setLaunchAddresses(QStringList addresses);

    // The portable copy that holds the program: the folder above its bin/,
    // named "Vellumo"; none for anything else (a build tree).
    static std::optional<QString> copyOfProgram(const QString& programPath);
    // The copy counts as installed: under /usr or /opt or an applications
    // folder of the user, compared by whole path components, or with an
    // "Applications" component anywhere.
    static bool isInApplicationsFolder(const QString& copyPath);
    // The target among the candidates: links resolved, existing folders only,
    // the one with the most entries (the later on a tie); none when none is left.
    static std::optional<QString> preferredInstallDirectory(const QStringList& candidates);
    // ~/Applications, also when it does not exist yet (made when the user agrees).
    static QString preferredInstallDirectory();
    // A process of this user runs a program from inside the copy.
    static bool isApplicationRunning(const QString& copyPath);

    struct AuthorizedInstall {
        bool cancelled = false;
        bool succeeded = false;
    };
    // pkexec <source>/bin/vellumo --install-copy <source> <destination>:
    // 126 is cancelled, 0 succeeded, anything else neither.
    static AuthorizedInstall authorizedInstall(const QString& source, const QString& destination);

    // Starts <destination>/bin/vellumo --relaunch-after <pid> -- <addresses>
    // detached, then calls the completion.
    static void relaunch(const QString& destination, const std::function<void()>& completion);

    // $XDG_DATA_HOME/applications/de.marrowin.Vellumo.desktop for the copy,
    // written atomically from the copy's own entry with absolute paths.
    static bool writeDesktopEntry(const QString& copyPath, QString* error);
    static QString desktopEntryPath();

    // The modes that run before any Qt object: `--install-copy SOURCE
    // DESTINATION` (its exit status) and `--relaunch-after PID [ARGS…]`
    // (waits for PID to end, at most 30 s, removes the two arguments and
    // gives none, so the launch goes on). None for any other command line.
    static std::optional<int> runEarlyMode(int& argc, char** argv);
    // The install itself, for the user `user` whose home is `userHome`:
    // refuses a source that is no Vellumo folder, a destination other than
    // <userHome>/Applications/Vellumo and symbolic links; the copy keeps the
    // source's owners and modes. 0 when done, 1 when refused or failed.
    static int installCopy(const QString& source, const QString& destination, const QString& userHome, uid_t user,
                           gid_t group, QString* error);

    // For tests: the alert's answer, the writability test, the program's
    // path, the orderly termination and the process's exit.
    struct Hooks {
        std::function<QAbstractButton*(QMessageBox&)> alertResponder;
        std::function<bool(const QString& path)> isWritable;
        std::optional<QString> programPath;
        std::function<void()> terminate;
        std::function<void(int status)> exit;
    };
    static void setHooksForTesting(Hooks hooks);

    static constexpr const char* kCopyName = "Vellumo";
    static constexpr const char* kDesktopEntryName = "de.marrowin.Vellumo.desktop";
};

}  // namespace vellumo
