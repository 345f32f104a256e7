#pragma once

#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <optional>

namespace keshkit {

// KeshKit's file-manager helpers. URLs that are not file URLs are never
// files or folders here.
class FileManager {
public:
    // A file (not a folder) exists at the URL; symbolic links are followed.
    static bool zrIsFile(const QUrl& url);
    // A folder exists at the URL; symbolic links are followed.
    static bool zrIsDir(const QUrl& url);
    // A file exists at the URL and conforms to one of the type names
    // (ContentTypes; "public.image", "com.adobe.pdf", MIME names ...).
    static bool zrIsFile(const QUrl& url, const QStringList& utiTypes);

    // Removes the file (or symbolic link) at the URL; never a folder. True
    // when it was removed.
    static bool zrRemoveFile(const QUrl& url);

    // Copies a file or a folder tree to `to`, replacing what is there
    // atomically: the copy is made beside the target and then takes its
    // place in one rename (an exchange when something is there), so the
    // target is either the old or the complete new content. Missing parent
    // folders are made. Symbolic links inside a tree are copied as links.
    static bool zrForceCopy(const QUrl& from, const QUrl& to);

    // $XDG_DATA_HOME/vellumo (made 0700 when missing), or none.
    static std::optional<std::filesystem::path> zrPrivateApplicationSupportFolder();

    // The process's temporary folder, private to the user, or none (see
    // privateTemporaryFolder).
    static std::optional<std::filesystem::path> zrTempFolder();

    // "<base>/vellumo/<name>", where <base> is $XDG_RUNTIME_DIR when that is
    // a private folder of the user, else $XDG_CACHE_HOME/vellumo-tmp (in the
    // user's home, never the shared /tmp). Every folder of ours on the way is
    // made 0700 and checked: a folder that is a symbolic link or that belongs
    // to someone else is refused (then the next base is tried); one of ours
    // that others may enter is made 0700 again. None when no base will do.
    static std::optional<std::filesystem::path> privateTemporaryFolder(const std::string& name);

    // Makes `path` a folder 0700 if it is missing, then checks it as above.
    static bool makePrivateFolder(const std::filesystem::path& path);
};

}  // namespace keshkit
