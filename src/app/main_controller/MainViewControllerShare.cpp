// Sharing the document's file with mail, other applications and file managers.
#include <fcntl.h>
#include <unistd.h>

#include <QCursor>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <atomic>

#include "app/document/SmartDocument.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "kits/keshkit/FileManager.h"
#include "platform/ui/SharingServicePicker.h"

namespace vellumo {
namespace {

// The display name as a file name: letters, digits, blank, ".", "-" and "_".
QString shareFileName(const QString& displayName) {
    QString name;
    for (const QChar c : displayName) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('_')) {
            name += c;
        }
    }
    if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) name.chop(4);
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    if (name.isEmpty()) name = QStringLiteral("Document");
    return name + QStringLiteral(".pdf");
}

// The folder of shared copies. They stay for the login session, since a mail
// program may read its attachment late; the first share of a run removes
// those of earlier runs.
std::optional<QString> shareFolder() {
    const auto folder = keshkit::FileManager::privateTemporaryFolder("share");
    if (!folder) return std::nullopt;
    static std::atomic<bool> cleared{false};
    if (!cleared.exchange(true)) {
        QDir dir(QString::fromStdString(folder->string()));
        for (const QString& old : dir.entryList(QDir::Files | QDir::System | QDir::Hidden)) dir.remove(old);
    }
    return QString::fromStdString(folder->string());
}

// Written 0600, never through a link someone put there.
bool writePrivateFile(const QString& path, const QByteArray& bytes, std::string* error) {
    QFile::remove(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = std::string("cannot create ") + path.toStdString();
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
        if (n <= 0) break;
        written += n;
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete) {
        QFile::remove(path);
        *error = std::string("cannot write ") + path.toStdString();
    }
    return complete;
}

}  // namespace

void MainViewController::doShare(QObject*) {
    log().info("Manual share");
    auto* document = dynamic_cast<SmartDocument*>(representedObject());
    if (document == nullptr) return;
    const auto pages = manager()->document();
    if (!pages || pages->pageCount() == 0) {
        log().info("Share: the document has no pages");
        return;
    }
    QWidget* shown = view();
    // At the pointer, or at the view's corner when the pointer is elsewhere.
    QPoint point = shown->mapFromGlobal(QCursor::pos());
    if (!shown->rect().contains(point)) point = QPoint(0, 0);

    QPointer<SmartDocument> weakDocument = document;
    auto manager = this->manager();
    auto* picker = new platform::SharingServicePicker([weakDocument, manager](std::string* error) -> std::optional<QString> {
        if (!weakDocument) {
            *error = "the document has closed";
            return std::nullopt;
        }
        // A saved document without changes goes as its own file.
        if (!weakDocument->filePath().isEmpty() && !weakDocument->isDocumentEdited() &&
            QFile::exists(weakDocument->filePath())) {
            return weakDocument->filePath();
        }
        const auto folder = shareFolder();
        if (!folder) {
            *error = "no private temporary folder";
            return std::nullopt;
        }
        const auto data = manager->data();
        if (!data) {
            *error = "the document cannot be written";
            return std::nullopt;
        }
        const QString path = QDir(*folder).filePath(shareFileName(weakDocument->displayName()));
        if (!writePrivateFile(path, *data, error)) return std::nullopt;
        return path;
    });
    picker->showRelativeToPoint(shown, point);
}

}  // namespace vellumo
