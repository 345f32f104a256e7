#pragma once

// The command-line tools as oracles for what the kit writes.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QFile>
#include <string>
#include <vector>

#include "support/OutsideTools.h"

namespace pdforacles {

using Run = testsupport::ToolRun;
using testsupport::runOnBytes;
using testsupport::runTool;

// qpdf --check: 0 means no errors and no warnings.
inline Run qpdfCheck(const QByteArray& bytes) { return testsupport::qpdfCheck(bytes); }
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
