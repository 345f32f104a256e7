#pragma once

// The command-line tools as oracles for what the kit writes.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QFile>
#include <string>
#include <vector>

namespace pdforacles {

struct Run {
    int exitCode = -1;
    QString output;
};

inline Run runTool(const QString& program, QStringList arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
               QString::fromUtf8(process.readAll())};
}

// Writes the bytes to a file of its own and runs the tool on its absolute path.
inline Run runOnBytes(const QString& program, QStringList arguments, const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("document.pdf");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    arguments.append(path);
    return runTool(program, arguments);
}

// qpdf --check: 0 means no errors and no warnings.
inline Run qpdfCheck(const QByteArray& bytes) { return runOnBytes("qpdf", {"--check"}, bytes); }
inline Run qpdfCheckLinearization(const QByteArray& bytes) {
    return runOnBytes("qpdf", {"--check-linearization"}, bytes);
}

// The text of every page, in page order (pdftotext separates pages by form feeds).
inline std::vector<std::string> pageTexts(const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("document.pdf");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    Run run = runTool("pdftotext", {"-layout", path, "-"});
    std::vector<std::string> pages;
    for (const QString& page : run.output.split(QChar('\f'))) pages.push_back(page.simplified().toStdString());
    if (!pages.empty() && pages.back().empty()) pages.pop_back();
    return pages;
}

inline QString pdfinfo(const QByteArray& bytes) { return runOnBytes("pdfinfo", {}, bytes).output; }

}  // namespace pdforacles
