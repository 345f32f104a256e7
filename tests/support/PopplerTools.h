/*
 * Puts the PDF bytes into a temporary folder, runs a command line tool on them and turns what it
 * prints or writes into sizes, text or an image. The folder goes away when the helper returns, so
 * results are read into memory first. Failures show up as empty results, not as errors.
 */
#pragma once

// PDFs checked by poppler's own tools, as a reader would see them: page
// sizes from pdfinfo, text from pdftotext, pixels from pdftoppm.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "support/OutsideTools.h"

namespace testsupport {

// In the arguments, %in becomes the input file's path and %dir the temporary folder. With an
// output name the result is that file's bytes, otherwise the standard output.
inline QByteArray runPoppler(const QString& program, QStringList arguments, const QByteArray& pdf,
                             const QString& outputName = {}) {
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("in.pdf"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(pdf);
    file.close();
    for (QString& argument : arguments) argument.replace(QLatin1String("%in"), input).replace(QLatin1String("%dir"), folder.path());
    const ToolRun run = runTool(program, arguments, false);
    // Only a program that did not start or end normally stops here; a positive exit code still
    // hands on whatever was produced.
    if (run.exitCode < 0) return {};
    // The output has already been decoded as UTF-8, which would damage binary data, so images have
    // to come through an output file.
    if (outputName.isEmpty()) return run.output.toUtf8();
    QFile output(folder.filePath(outputName));
    return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
}

// The size of every page in points.
inline std::vector<QSizeF> pdfPageSizes(const QByteArray& pdf) {
    const QString info = QString::fromUtf8(
        runPoppler(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                               QStringLiteral("9999"), QStringLiteral("%in")}, pdf));
    std::vector<QSizeF> sizes;
    // Matches the per-page lines pdfinfo prints when given a page range: "Page    1 size: 595 x
    // 842 pts (A4)" yields 595 by 842.
    static const QRegularExpression line(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    auto matches = line.globalMatch(info);
    while (matches.hasNext()) {
        auto match = matches.next();
        sizes.emplace_back(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

inline QString pdfText(const QByteArray& pdf) {
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("in.pdf"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(pdf);
    file.close();
    return pdftotext(input);
}

// The first page at `dpi`.
inline QImage pdfPageImage(const QByteArray& pdf, int dpi = 50) {
    // With -singlefile the tool adds no page number, so the prefix "page" gives exactly page.png.
    // At 50 dpi a page of 595 x 842 points comes out near 413 x 585 pixels.
    QByteArray png = runPoppler(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                 QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                 QStringLiteral("%in"), QStringLiteral("%dir/page")},
                                pdf, QStringLiteral("page.png"));
    return QImage::fromData(png, "PNG");
}

}  // namespace testsupport
