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

namespace testsupport {

inline QByteArray runPoppler(const QString& program, QStringList arguments, const QByteArray& pdf,
                             const QString& outputName = {}) {
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("in.pdf"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(pdf);
    file.close();
    for (QString& argument : arguments) argument.replace(QLatin1String("%in"), input).replace(QLatin1String("%dir"), folder.path());
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return {};
    if (outputName.isEmpty()) return process.readAllStandardOutput();
    QFile output(folder.filePath(outputName));
    return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
}

// The size of every page in points.
inline std::vector<QSizeF> pdfPageSizes(const QByteArray& pdf) {
    const QString info = QString::fromUtf8(
        runPoppler(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                               QStringLiteral("9999"), QStringLiteral("%in")}, pdf));
    std::vector<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    auto matches = line.globalMatch(info);
    while (matches.hasNext()) {
        auto match = matches.next();
        sizes.emplace_back(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

inline QString pdfText(const QByteArray& pdf) {
    return QString::fromUtf8(runPoppler(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("%in"),
                                         QStringLiteral("-")}, pdf));
}

// The first page at `dpi`.
inline QImage pdfPageImage(const QByteArray& pdf, int dpi = 50) {
    QByteArray png = runPoppler(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                 QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                 QStringLiteral("%in"), QStringLiteral("%dir/page")},
                                pdf, QStringLiteral("page.png"));
    return QImage::fromData(png, "PNG");
}

}  // namespace testsupport
