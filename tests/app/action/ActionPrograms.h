#pragma once

// Runs the action programs as child processes on files made in code.
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <set>
#include <string>

#include "kits/vellumokit/OcrTestImages.h"
#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/UserDefaults.h"
#include "support/OutsideTools.h"
#include "support/ScopedEnvironment.h"

namespace actiontest {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString program(const QString& name) { return QStringLiteral(VELLUMO_BIN_DIR "/") + name; }

// `environment` changes the child's environment (an empty value removes the
// variable); `childModifier` runs in the child before the program starts and
// may only make system calls (the child can share the parent's memory).
inline Result run(const QString& name, const QStringList& arguments, const QString& workingDirectory,
                  std::function<void()> childModifier = {}, const QMap<QString, QString>& environment = {}) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    if (!environment.isEmpty()) {
        QProcessEnvironment changed = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
            if (it.value().isEmpty()) {
                changed.remove(it.key());
            } else {
                changed.insert(it.key(), it.value());
            }
        }
        process.setProcessEnvironment(changed);
    }
    if (childModifier) process.setChildProcessModifier(childModifier);
    process.start(program(name), arguments);
    process.waitForFinished(600000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

inline QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A scan of known text: image pages as a scanner writes them, no text layer.
inline QByteArray scan(int pages = 1) {
    std::vector<QImage> images(static_cast<std::size_t>(pages), ocrtest::textImage());
    const std::string pdf = ocrtest::scanPdf(images);
    return QByteArray(pdf.data(), static_cast<qsizetype>(pdf.size()));
}

// Every name in the folder, hidden ones included.
inline std::set<QString> names(const QString& folder) {
    std::set<QString> all;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        all.insert(name);
    }
    return all;
}

// `ActionReplace` of the shared suite, as the programs read it.
class ReplaceSetting {
public:
    explicit ReplaceSetting(bool on) {
        suite().setBool(vellumokit::ActionReplace, on);
        suite().synchronize();
    }
    ~ReplaceSetting() {
        suite().removeObject(vellumokit::ActionReplace);
        suite().synchronize();
    }
    static platform::UserDefaults& suite() { return platform::UserDefaults::suite("T4RV9KQ2LX.vellumo"); }
};

// A runtime folder of this test's own, so that the temporary items of
// programs that other tests run meanwhile are not seen here.
struct PrivateRuntimeFolder {
    QTemporaryDir dir;
    testsupport::ScopedEnvironment environment{"XDG_RUNTIME_DIR", dir.path().toStdString()};
    PrivateRuntimeFolder() { QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
};

inline QString pdftotext(const QString& path) { return ocrtest::pdftotext(path); }

// qpdf's plain rewrite of a file, to look for dictionary keys and XMP.
inline QString plainText(const QString& path) {
    QTemporaryDir dir;
    const QString out = dir.filePath("plain.pdf");
    testsupport::runTool("qpdf", {"--qdf", "--object-streams=disable", path, out});
    return QString::fromLatin1(read(out));
}

}  // namespace actiontest
