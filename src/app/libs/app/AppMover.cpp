/*
 * Moves a portable copy of the program into the user's Applications folder after asking, then
 * starts the new copy and ends the old process. moveIfNecessary decides whether to ask and picks
 * plainMove or authorizedMove; after a successful copy both go on to afterMove, which fixes the
 * desktop files and calls relaunch. The path that needs rights leaves this process:
 * authorizedInstall starts the same program through pkexec, where runEarlyMode passes control to
 * installCopy. The relaunched program also goes through runEarlyMode and waits there for the old
 * process. The launch addresses must be set before the move, because relaunch reads them from
 * shared state.
 */
#include "app/libs/app/AppMover.h"

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/action/FileManagerActions.h"
#include "app/libs/logging_common/Log.h"
#include "kits/keshkit/FileManager.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/core/Paths.h"

namespace vellumo {
namespace {

// Guards the hooks object. Callers work on the copy that currentHooks returns, so a hook runs
// without the lock held and may itself call setHooksForTesting.
std::mutex hooksMutex;
// Hands out a reference to the shared object, so the caller must hold hooksMutex for as long as it
// uses it.
AppMover::Hooks& hooks() {
    static AppMover::Hooks instance;
    return instance;
}
AppMover::Hooks currentHooks() {
    std::lock_guard lock(hooksMutex);
    return hooks();
}

// No lock guards this list, so setLaunchAddresses and relaunch must not run at the same time.
QStringList& launchAddresses() {
    static QStringList addresses;
    return addresses;
}

// The English text is itself the key, so a change of wording in a call below also changes what is
// looked up.
QString table(const char* key) { return platform::lc(QString::fromUtf8(key), QStringLiteral("AppMover")); }

// Works on the text alone: "/opt//a/../b" gives "opt" and "b", and links are not resolved.
QStringList components(const QString& path) { return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// `path` is `root` or inside it, by whole components.
bool isWithin(const QString& path, const QString& root) {
    // With the root "/opt", "/opt/Vellumo" is inside and "/optional/Vellumo" is not, which a plain
    // prefix test would get wrong.
    const QStringList inner = components(path);
    const QStringList outer = components(root);
    // The root "/" has no components and would otherwise contain every path. The size test also
    // keeps std::equal from reading past the end of the inner list.
    if (outer.isEmpty() || outer.size() > inner.size()) return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

QString programIn(const QString& copy, const char* name = "vellumo") { return copy + QStringLiteral("/bin/") + QString::fromLatin1(name); }

bool isWritable(const QString& path) {
    const AppMover::Hooks h = currentHooks();
    if (h.isWritable) return h.isWritable(path);
    // access tests the rights of the real user without opening or changing anything.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// A folder that is not there yet is as writable as its nearest existing parent.
bool isWritableOrCreatable(QString path) {
    while (!QFileInfo::exists(path) && path != QLatin1String("/")) path = QFileInfo(path).absolutePath();
    // For a missing /home/a/Applications the loop has climbed to /home/a, the folder in which the
    // missing one would have to be made.
    return isWritable(path);
}

void terminateOrderly() {
    const AppMover::Hooks h = currentHooks();
    if (h.terminate) {
        h.terminate();
        return;
    }
    // The quit is posted, not called: QCoreApplication::quit does nothing while no event loop
    // runs, and a posted call waits until one does.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// The string escapes of a desktop entry value; none for control characters,
// which no entry can carry in a path.
std::optional<QString> desktopString(const QString& text) {
    // A line break inside a value would end its line in the entry and let the rest of the path be
    // read as another key.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    }
    QString escaped = text;
    // A single backslash starts an escape in an entry value, so each one in the path is doubled.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return escaped;
}

// Our file-manager actions that still start the programs of the old copy.
bool actionsPointInto(const QString& oldCopy) {
    // The same path is spelled differently in a script, a desktop entry and Thunar's file once it
    // holds a space or a quote. Three programs in three spellings give nine strings to look for.
    QStringList quoted;
    for (const char* name : {"vellumo-squeeze", "vellumo-ocr", "vellumo-pdfa"}) {
        const QString program = programIn(oldCopy, name);
        quoted << FileManagerActions::shellQuoted(program) << FileManagerActions::desktopExecQuoted(program)
               << FileManagerActions::thunarCommandQuoted(program);
    }
    const QString data = QString::fromStdString(platform::Paths::dataHome().string());
    const QString config = QString::fromStdString(platform::Paths::configHome().string());
    QStringList files{data + QStringLiteral("/kio/servicemenus/vellumo-actions.desktop"),
                      config + QStringLiteral("/Thunar/uca.xml")};
    for (const QString& folder : {data + QStringLiteral("/nautilus/scripts"), data + QStringLiteral("/nemo/actions")}) {
        // File names in these two folders are not checked, so the content of each file decides. A
        // folder that does not exist adds nothing to the list.
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) files << info.filePath();
    }
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Reads at most 1 MiB of each file, which bounds the work when a large file lies in one of
        // the script folders.
        const QString text = QString::fromUtf8(file.read(1024 * 1024));
        for (const QString& form : quoted) {
            if (text.contains(form)) return true;
        }
    }
    return false;
}

// The tool is optional. When it is not installed the entry file still stands, and only this
// refresh is left out.
void runUpdateDesktopDatabase(const QString& folder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (program.isEmpty()) return;
    QProcess process;
    process.start(program, {folder});
    // A tool that hangs holds up the move for 10 seconds at most and is then killed.
    if (!process.waitForFinished(10000)) process.kill();
}

// The order matters: the database tool reads the folder that holds the new entry, so the entry
// comes first, and relaunch comes last because its completion ends this process. Errors on the way
// are only logged, since the files have already moved. The source folder may be gone by now; it
// serves only as text to search for.
void afterMove(const QString& source, const QString& destination) {
    QString error;
    if (!AppMover::writeDesktopEntry(destination, &error)) log().warning("desktop entry not written: " + error.toStdString());
    runUpdateDesktopDatabase(QFileInfo(AppMover::desktopEntryPath()).absolutePath());
    if (actionsPointInto(source)) {
        FileManagerActions::Programs programs{programIn(destination, "vellumo-squeeze").toStdString(),
                                              programIn(destination, "vellumo-ocr").toStdString(),
                                              programIn(destination, "vellumo-pdfa").toStdString()};
        for (const std::string& line : FileManagerActions::install(programs).errors) log().warning(line);
    }
    // The exit is queued on the main queue, so relaunch and its callers return before the process
    // ends.
    AppMover::relaunch(destination, [] {
        // The new copy takes over; this one ends without the orderly quit.
        platform::MainQueue::async([] {
            const AppMover::Hooks h = currentHooks();
            if (h.exit) {
                h.exit(0);
            } else {
                // Runs exit handlers and destroys static objects, but not the objects still on the
                // stack.
                std::exit(0);
            }
        });
    });
}

// The steps run so that one full copy remains at each point: the old installation goes to the
// trash, the new one is copied, and only then is the source deleted.
bool plainMove(const QString& source, const QString& destination) {
    if (QFileInfo::exists(destination)) {
        // A copy in use is not replaced. Its program is started instead, and false leaves the
        // source and this process as they are.
        if (AppMover::isApplicationRunning(destination)) {
            // That copy brings its window forward when it gets the hand-over.
            QProcess::startDetached(programIn(destination), {});
            return false;
        }
        // The earlier installation stays recoverable from the trash. If it cannot be put there,
        // nothing has been changed yet and the move stops.
        if (!QFile::moveToTrash(destination)) return false;
    }
    // Only a copy reported as complete leads on to the deletion of the source; after a failure
    // this process keeps running from where it is.
    if (!keshkit::FileManager::zrForceCopy(QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination))) return false;
    // On Linux the running program may be deleted, because the kernel keeps its file until the
    // process ends.
    QDir(source).removeRecursively();
    afterMove(source, destination);
    return true;
}

void authorizedMove(const QString& source, const QString& destination) {
    // Checked before any rights are requested: the last component must be exactly the copy's name.
    // A path with a trailing slash has an empty file name and fails too.
    if (QFileInfo(destination).fileName() != QLatin1String(AppMover::kCopyName) || source.trimmed().isEmpty() ||
        destination.trimmed().isEmpty()) {
        terminateOrderly();
        return;
    }
    const AppMover::AuthorizedInstall result = AppMover::authorizedInstall(source, destination);
    if (result.cancelled) {
        // Cancelling the password prompt leads back to the question, where the user can still
        // choose not to move.
        AppMover::moveIfNecessary();
        return;
    }
    // Covers a refused install as well as a pkexec that did not start. The source is untouched in
    // these cases and the program quits in the orderly way.
    if (!result.succeeded) {
        terminateOrderly();
        return;
    }
    // The deletion runs here with the user's own rights; the process started through pkexec only
    // copies.
    QDir(source).removeRecursively();
    afterMove(source, destination);
}

// lstat describes a link itself and not its target. A missing path counts like a link, so callers
// refuse both with one test; when the result is false, info is filled and its mode may be read.
bool isSymbolicLinkOrMissing(const std::string& path, struct stat* info) {
    return ::lstat(path.c_str(), info) != 0 || S_ISLNK(info->st_mode);
}

}  // namespace

// Replaces the whole set at once, so a default Hooks object brings back the normal behaviour.
void AppMover::setHooksForTesting(Hooks newHooks) {
    std::lock_guard lock(hooksMutex);
    hooks() = std::move(newHooks);
}

void AppMover::setLaunchAddresses(QStringList addresses) { launchAddresses() = std::move(addresses); }

// "/home/a/Vellumo/bin/vellumo" gives "/home/a/Vellumo", while "/home/a/build/vellumo" gives none
// because its folder is not "bin". The name of the program file itself is not looked at.
std::optional<QString> AppMover::copyOfProgram(const QString& programPath) {
    const QFileInfo program(QDir::cleanPath(programPath));
    const QDir bin = program.absoluteDir();
    if (bin.dirName() != QLatin1String("bin")) return std::nullopt;
    const QString copy = QFileInfo(bin.absolutePath()).absolutePath();
    if (QFileInfo(copy).fileName() != QLatin1String(kCopyName)) return std::nullopt;
    return copy;
}

bool AppMover::isInApplicationsFolder(const QString& copyPath) {
    for (const QString& root : {QStringLiteral("/usr"), QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/Applications")}) {
        if (isWithin(copyPath, root)) return true;
    }
    // Catches places outside the home folder, such as /data/Applications/Vellumo. The comparison
    // is exact, so "applications" does not count.
    return components(copyPath).contains(QStringLiteral("Applications"));
}

std::optional<QString> AppMover::preferredInstallDirectory(const QStringList& candidates) {
    QStringList kept;
    for (const QString& candidate : candidates) {
        const QFileInfo info(QFileInfo(candidate).canonicalFilePath());
        // canonicalFilePath is empty for a path that does not exist, which drops missing
        // candidates here together with plain files.
        if (!info.filePath().isEmpty() && info.isDir()) kept << info.filePath();
    }
    // Hidden and system entries count too; only "." and ".." are left out.
    auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    };
    // The sort is ascending and stable and the last element is taken: with 3, 5 and 5 entries the
    // second folder with 5 wins.
    std::stable_sort(kept.begin(), kept.end(), [&](const QString& a, const QString& b) { return entries(a) < entries(b); });
    if (kept.isEmpty()) return std::nullopt;
    return kept.last();
}

QString AppMover::preferredInstallDirectory() {
    const QString applications = QDir::homePath() + QStringLiteral("/Applications");
    // If ~/Applications is a link, the result is the folder it points to; if it is missing, the
    // plain path is returned for the copy step to create.
    return preferredInstallDirectory({applications}).value_or(applications);
}

bool AppMover::isApplicationRunning(const QString& copyPath) {
    const QString copy = QDir::cleanPath(QFileInfo(copyPath).absoluteFilePath());
    const uid_t user = ::getuid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLong(&number);
        // Only the numeric names in /proc are processes.
        if (!number) continue;
        const QByteArray folder = QFile::encodeName(QStringLiteral("/proc/") + entry);
        struct stat info {};
        // A process can end between the listing and this call, so a failed stat just means the
        // next entry. Processes of other users are left out.
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != user) continue;
        char target[PATH_MAX];
        const ssize_t length = ::readlink((folder + "/exe").constData(), target, sizeof(target) - 1);
        if (length <= 0) continue;
        // readlink adds no terminator, so the text is cut by the returned length.
        QString program = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
        // Linux appends these ten characters to the link once the program file is removed. Without
        // the cut, the last component would not be the file's real name.
        if (program.endsWith(QLatin1String(" (deleted)"))) program.chop(10);
        if (isWithin(program, copy)) return true;
    }
    return false;
}

AppMover::AuthorizedInstall AppMover::authorizedInstall(const QString& source, const QString& destination) {
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    // Without pkexec the result is neither cancelled nor succeeded, the same as for a failed
    // install.
    if (pkexec.isEmpty()) return {};
    QProcess process;
    // One argument list: no path is ever read by a shell.
    process.start(pkexec, {programIn(source), QStringLiteral("--install-copy"), source, destination});
    // There is no time limit, because the user may take long over the password prompt; the calling
    // thread is blocked until then.
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    // pkexec itself gives 126 when its dialog is dismissed. It cannot be mixed up with the
    // program's own results here, since the install mode returns 0, 1 or 2.
    if (process.exitCode() == 126) return {true, false};
    if (process.exitCode() == 0) return {false, true};
    return {};
}

void AppMover::relaunch(const QString& destination, const std::function<void()>& completion) {
    // The new copy needs this process's id to wait for its end. With process 4711 and one file the
    // arguments are --relaunch-after 4711 -- a.pdf.
    QStringList arguments{QStringLiteral("--relaunch-after"), QString::number(::getpid())};
    if (!launchAddresses().isEmpty()) arguments << QStringLiteral("--") << launchAddresses();
    QProcess::startDetached(programIn(destination), arguments);
    if (completion) completion();
}

QString AppMover::desktopEntryPath() {
    return QString::fromStdString(platform::Paths::dataHome().string()) + QStringLiteral("/applications/") +
           QString::fromLatin1(kDesktopEntryName);
}

// Takes the copy's own entry as the template and replaces the values of three keys; the other
// lines pass through as they are. The error pointer must not be null, and it is set only on
// failure.
bool AppMover::writeDesktopEntry(const QString& copyPath, QString* error) {
    QFile templateFile(copyPath + QStringLiteral("/share/applications/") + QString::fromLatin1(kDesktopEntryName));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the copy has no desktop entry: ") + templateFile.errorString();
        return false;
    }
    const QString program = programIn(copyPath);
    const QString icon = copyPath + QStringLiteral("/share/icons/hicolor/scalable/apps/de.marrowin.Vellumo.svg");
    const std::optional<QString> programText = desktopString(program);
    const std::optional<QString> iconText = desktopString(icon);
    if (!programText || !iconText) {
        *error = QStringLiteral("the copy's path holds control characters");
        return false;
    }
    // Splitting and joining at the same character keeps empty lines and the final line break.
    QStringList lines = QString::fromUtf8(templateFile.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("Exec="))) {
            const QString value = line.mid(5);
            // Only the first word of the command is replaced: "Exec=vellumo %F" keeps " %F" behind
            // the new program path. Without a space nothing is kept.
            const qsizetype space = value.indexOf(QLatin1Char(' '));
            const QString rest = space < 0 ? QString() : value.mid(space);
            line = QStringLiteral("Exec=") + FileManagerActions::desktopExecQuoted(program) + rest;
        } else if (line.startsWith(QLatin1String("TryExec="))) {
            // This value is a single path and not a command line, so it gets the string escapes
            // but no command quoting.
            line = QStringLiteral("TryExec=") + *programText;
        } else if (line.startsWith(QLatin1String("Icon=")) && QFileInfo::exists(icon)) {
            // When the copy has no such icon file, the line keeps the template's value.
            line = QStringLiteral("Icon=") + *iconText;
        }
    }
    const QString path = desktopEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot make the folder of ") + path;
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure before
    // that leaves an existing entry unchanged.
    QSaveFile file(path);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

void AppMover::moveIfNecessary() {
    const Hooks h = currentHooks();
    const QString programPath = h.programPath.value_or(QCoreApplication::applicationFilePath());
    const std::optional<QString> source = copyOfProgram(programPath);
    // A build tree and an installed copy both leave here without a question. The new copy lies in
    // such a folder, so it does not ask again.
    if (!source || isInApplicationsFolder(*source)) return;
    const QString target = preferredInstallDirectory();
    const QString destination = target + QLatin1Char('/') + QFileInfo(*source).fileName();
    // Rights are needed in two cases: an installed copy is there and may not be written, or the
    // target folder, or its nearest existing parent, may not be written.
    const bool needsRights = (QFileInfo::exists(destination) && !isWritable(destination)) || !isWritableOrCreatable(target);
    // Tested before the alert is built, so the user is not asked to agree to a move that could not
    // be carried out.
    if (needsRights && QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty()) {
        log().warning("not offering to move the copy to " + destination.toStdString() +
                      ": it needs administrator rights and pkexec is not installed");
        return;
    }

    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty()) name = QStringLiteral("The App");
    // The texts begin with a space because they are appended to the name and to each other.
    QString informative = name + table(" needs to move to your Applications folder in order to work properly.");
    if (needsRights) informative += table(" You need to authenticate with your administrator password to complete this step.");
    QMessageBox alert;
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setIcon(QMessageBox::Question);
    // The application's name goes into the text, and plain format shows it as it is instead of
    // reading it as markup.
    alert.setTextFormat(Qt::PlainText);
    alert.setText(table("Move to Applications Folder"));
    alert.setInformativeText(informative);
    QPushButton* move = alert.addButton(table("Move to Applications Folder"), QMessageBox::AcceptRole);
    alert.addButton(table("Do Not Move"), QMessageBox::RejectRole);
    alert.setDefaultButton(move);
    QAbstractButton* answer = nullptr;
    // The hook gets the finished alert, so a test can read its texts and must return one of its
    // own buttons.
    if (h.alertResponder) {
        answer = h.alertResponder(alert);
    } else {
        alert.raise();
        alert.activateWindow();
        alert.exec();
        answer = alert.clickedButton();
    }
    // The answer is compared by pointer. A null answer and a closed window both leave the copy
    // where it is, and no choice is stored, so the next launch asks again.
    if (answer != move) return;

    if (needsRights) {
        authorizedMove(*source, destination);
    } else {
        plainMove(*source, destination);
    }
}

// Runs with raised rights on paths taken from a command line, so it repeats the checks itself and
// does not count on moveIfNecessary. The source and the destination's name are checked in full
// before anything on disk is changed.
int AppMover::installCopy(const QString& source, const QString& destination, const QString& userHome, uid_t user,
                          gid_t group, QString* error) {
    namespace fs = std::filesystem;
    auto refuse = [&](const QString& why) {
        *error = why;
        return 1;
    };
    // A path that cleaning would change is refused, such as one with "..", a doubled slash or a
    // trailing slash. Later comparisons can then work on plain text.
    if (!source.startsWith(QLatin1Char('/')) || QDir::cleanPath(source) != source) {
        return refuse(QStringLiteral("the source is no clean absolute path"));
    }
    if (QFileInfo(source).fileName() != QLatin1String(kCopyName)) return refuse(QStringLiteral("the source is no Vellumo folder"));
    const std::string from = QFile::encodeName(source).toStdString();
    struct stat info {};
    if (isSymbolicLinkOrMissing(from, &info) || !S_ISDIR(info.st_mode)) {
        return refuse(QStringLiteral("the source is no folder (or a symbolic link)"));
    }
    char resolved[PATH_MAX];
    // The lstat above sees only the last component; realpath also resolves links in the folders
    // above it, and any difference shows that there was one.
    if (::realpath(from.c_str(), resolved) == nullptr || from != resolved) {
        return refuse(QStringLiteral("the source's path runs through a symbolic link"));
    }
    struct stat programInfo {};
    if (isSymbolicLinkOrMissing(from + "/bin/vellumo", &programInfo) || !S_ISREG(programInfo.st_mode)) {
        return refuse(QStringLiteral("the source is no Vellumo folder: bin/vellumo is missing"));
    }
    std::error_code code;
    // The iterator reports errors through the code instead of throwing and does not descend into
    // linked folders. An error ends the loop and is handled after it.
    for (auto it = fs::recursive_directory_iterator(from, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        // symlink_status describes the link itself; the plain status would describe its target and
        // hide the link.
        const fs::file_status status = it->symlink_status(code);
        if (fs::is_symlink(status)) return refuse(QStringLiteral("the source holds a symbolic link"));
        // Leaves out pipes, sockets and devices, which have no ordinary content to copy.
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
            return refuse(QStringLiteral("the source holds something that is neither file nor folder"));
        }
    }
    if (code) return refuse(QStringLiteral("the source cannot be read: ") + QString::fromStdString(code.message()));

    const QString home = QDir::cleanPath(userHome);
    // The caller cannot choose the place: for the home /home/a only the text
    // /home/a/Applications/Vellumo passes.
    if (!home.startsWith(QLatin1Char('/')) || destination != home + QStringLiteral("/Applications/") + QLatin1String(kCopyName)) {
        return refuse(QStringLiteral("the destination is not ~/Applications/Vellumo of the user"));
    }
    // Unlike the source, a home folder may be reached through a link. It is resolved here, and the
    // paths below are built from the result.
    if (::realpath(QFile::encodeName(home).constData(), resolved) == nullptr) {
        return refuse(QStringLiteral("the user's home folder is missing"));
    }
    const std::string applications = std::string(resolved) + "/Applications";
    const std::string to = applications + "/" + kCopyName;
    struct stat folderInfo {};
    if (::lstat(applications.c_str(), &folderInfo) == 0) {
        if (S_ISLNK(folderInfo.st_mode) || !S_ISDIR(folderInfo.st_mode)) {
            return refuse(QStringLiteral("~/Applications is no folder (or a symbolic link)"));
        }
    } else {
        // A folder made by this process belongs to root, so it is handed to the user at once;
        // otherwise the user could not write in it.
        if (::mkdir(applications.c_str(), 0755) != 0 || ::lchown(applications.c_str(), user, group) != 0) {
            return refuse(QStringLiteral("cannot make ~/Applications: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    struct stat destinationInfo {};
    // A missing destination is fine and so is an existing folder; only a link is refused, so the
    // copy is not led elsewhere.
    if (::lstat(to.c_str(), &destinationInfo) == 0 && S_ISLNK(destinationInfo.st_mode)) {
        return refuse(QStringLiteral("the destination is a symbolic link"));
    }

    // The installed copy is replaced only by a complete new one.
    if (!keshkit::FileManager::zrForceCopy(QUrl::fromLocalFile(QFile::decodeName(from.c_str())),
                                           QUrl::fromLocalFile(QFile::decodeName(to.c_str())))) {
        return refuse(QStringLiteral("the copy failed"));
    }
    // Owners and modes as in the source (the copy was made by root), without
    // set-user or set-group bits.
    auto keep = [&](const std::string& original, const std::string& copy) {
        struct stat of {};
        if (::lstat(original.c_str(), &of) != 0) return false;
        // The owner is set first, because a change of owner can clear mode bits. The mask keeps
        // the permission and sticky bits: 04755 becomes 0755.
        return ::lchown(copy.c_str(), of.st_uid, of.st_gid) == 0 && ::chmod(copy.c_str(), of.st_mode & 01777) == 0;
    };
    // The iterator below visits only what is inside the folder, so the folder itself is handled
    // here.
    bool kept = keep(from, to);
    for (auto it = fs::recursive_directory_iterator(from, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        // Maps each source entry to its copy: bin/vellumo under the source becomes bin/vellumo
        // under the destination.
        const fs::path relative = it->path().lexically_relative(from);
        // keep stands first so that it still runs after an earlier failure; the other way round,
        // the rest of the entries would be skipped.
        kept = keep(it->path().string(), (fs::path(to) / relative).string()) && kept;
    }
    if (code || !kept) return refuse(QStringLiteral("the copy's owners or modes could not be set"));
    return 0;
}

// A value is the exit status with which the process should end; none means that the normal launch
// goes on with argc and argv as they are now.
std::optional<int> AppMover::runEarlyMode(int& argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--install-copy") == 0) {
        if (argc != 4) {
            std::fputs("usage: vellumo --install-copy SOURCE DESTINATION\n", stderr);
            return 2;
        }
        const char* userText = std::getenv("PKEXEC_UID");
        char* end = nullptr;
        const unsigned long uid = userText != nullptr ? std::strtoul(userText, &end, 10) : 0;
        // The null test must come first, because end is set only when there was text to read.
        // "1000" leaves end at the terminator, while "10x" leaves it at the x and is refused.
        if (userText == nullptr || *userText == '\0' || *end != '\0') {
            std::fputs("vellumo: --install-copy runs only through pkexec\n", stderr);
            return 1;
        }
        // The home folder comes from the account database and not from the arguments, which ties
        // the allowed destination to the user who called pkexec.
        const struct passwd* account = ::getpwuid(static_cast<uid_t>(uid));
        if (account == nullptr || account->pw_dir == nullptr) {
            std::fputs("vellumo: the user who asked for the copy is unknown\n", stderr);
            return 1;
        }
        QString error;
        const int status = installCopy(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]),
                                       QFile::decodeName(account->pw_dir), static_cast<uid_t>(uid), account->pw_gid, &error);
        if (status != 0) std::fputs(("vellumo: --install-copy: " + error + "\n").toLocal8Bit().constData(), stderr);
        return status;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--relaunch-after") == 0) {
        char* end = nullptr;
        const long pid = std::strtol(argv[2], &end, 10);
        // Zero and negative numbers name no single process, and the upper limit keeps the value
        // from changing in the cast below.
        if (*argv[2] == '\0' || *end != '\0' || pid <= 0 || pid > INT_MAX) {
            std::fputs("vellumo: --relaunch-after needs a process id\n", stderr);
            return 2;
        }
        // The old copy still runs for a moment; wait for it, but not forever.
        const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        // No descriptor comes back when the process has already ended or the kernel lacks the
        // call; the launch then goes on without waiting.
        if (descriptor >= 0) {
            pollfd wanted{descriptor, POLLIN, 0};
            // The descriptor becomes readable when the process ends. Only an interrupted wait is
            // repeated; a timeout gives 0 and ends the loop.
            while (::poll(&wanted, 1, 30000) < 0 && errno == EINTR) {
            }
            ::close(descriptor);
        }
        // Closes the gap of two and moves the final null as well. With five arguments, the ones at
        // 3 and 4 go to 1 and 2, the null at 5 goes to 3, and argc becomes 3.
        for (int i = 1; i + 2 <= argc; ++i) argv[i] = argv[i + 2];
        argc -= 2;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vellumo
