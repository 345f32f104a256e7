#pragma once

// Outside programs the tests use as oracles (qpdf, poppler's tools) or as
// fixtures, run with an argument list, never through a shell.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

struct ToolRun {
    int exitCode = -1;  // -1 when the program did not start or did not end normally
    QString output;     // standard output, with standard error when merged
};

inline ToolRun runTool(const QString& program, const QStringList& arguments, bool withErrors = true,
                       const QProcessEnvironment* environment = nullptr, int timeoutMs = 300000) {
    QProcess process;
    if (environment != nullptr) process.setProcessEnvironment(*environment);
    process.setProcessChannelMode(withErrors ? QProcess::MergedChannels : QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return {};
    process.waitForFinished(timeoutMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// The bytes written to a file of their own, whose absolute path follows the arguments.
inline ToolRun runOnBytes(const QString& program, QStringList arguments, const QByteArray& bytes,
                          bool withErrors = true) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    file.close();
    arguments.append(path);
    return runTool(program, arguments, withErrors);
}

// qpdf --check: exit code 0 means no errors and no warnings; the output says what it found.
inline ToolRun qpdfCheck(const QString& path) { return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}); }
inline ToolRun qpdfCheck(const QByteArray& bytes) { return runOnBytes(QStringLiteral("qpdf"), {QStringLiteral("--check")}, bytes); }

// The UTF-8 text pdftotext extracts, of one page (from 1) or of all (0);
// empty when it fails.
inline QString pdftotext(const QString& path, int page = 0, const QStringList& options = {}) {
    QStringList arguments = options;
    arguments << QStringLiteral("-enc") << QStringLiteral("UTF-8");
    if (page > 0) arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << path << QStringLiteral("-");
    const ToolRun run = runTool(QStringLiteral("pdftotext"), arguments, false);
    return run.exitCode == 0 ? run.output : QString();
}

}  // namespace testsupport
