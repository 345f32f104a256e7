// Squeeze against Ghostscript's /ebook preset, both at each built-in mode's
// dpi and JPEG quality, on one generated 300-dpi colour scan: size, time and
// the SSIM of each result's render against the original page render.
// Prints "name: ratio" lines (ours / Ghostscript's), with the raw figures as
// comment lines.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <string>

#include "kits/vellumokit/squeeze/PDFSqueezer.h"
#include "kits/vellumokit/ScanFixture.h"

namespace {

constexpr int kRenderDpi = 100;

std::vector<QImage> render(const QString& pdf, const QString& prefix) {
    fixtures::run("pdftoppm", {"-r", QString::number(kRenderDpi), "-gray", pdf, prefix});
    std::vector<QImage> pages;
    QDir dir = QFileInfo(prefix).dir();
    const QString stem = QFileInfo(prefix).fileName();
    auto files = dir.entryList({stem + "-*.pgm"}, QDir::Files, QDir::Name);
    for (const auto& file : files) pages.push_back(QImage(dir.filePath(file)).convertToFormat(QImage::Format_Grayscale8));
    return pages;
}

// Mean SSIM over 8x8 windows with a stride of 4, on luminance.
double ssim(const QImage& a, const QImage& b) {
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    long count = 0;
    for (int y = 0; y + 8 <= h; y += 4) {
        for (int x = 0; x + 8 <= w; x += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int j = 0; j < 8; ++j) {
                const uchar* la = a.constScanLine(y + j) + x;
                const uchar* lb = b.constScanLine(y + j) + x;
                for (int i = 0; i < 8; ++i) {
                    ma += la[i];
                    mb += lb[i];
                }
            }
            ma /= 64;
            mb /= 64;
            for (int j = 0; j < 8; ++j) {
                const uchar* la = a.constScanLine(y + j) + x;
                const uchar* lb = b.constScanLine(y + j) + x;
                for (int i = 0; i < 8; ++i) {
                    va += (la[i] - ma) * (la[i] - ma);
                    vb += (lb[i] - mb) * (lb[i] - mb);
                    cov += (la[i] - ma) * (lb[i] - mb);
                }
            }
            va /= 63;
            vb /= 63;
            cov /= 63;
            sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    }
    return count ? sum / count : 0;
}

double meanSsim(const std::vector<QImage>& original, const std::vector<QImage>& other) {
    if (original.empty() || original.size() != other.size()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < original.size(); ++i) sum += ssim(original[i], other[i]);
    return sum / static_cast<double>(original.size());
}

// Ghostscript's DCT QFactor scales the standard tables linearly, as the IJG
// quality does: quality q is a scale of 200 - 2q percent (q >= 50) or 5000 / q.
double qFactor(int quality) { return quality >= 50 ? (200.0 - 2.0 * quality) / 100.0 : 50.0 / quality; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString input = dir.filePath("scan.pdf");
    const std::string scan = fixtures::scanPdf(300, fixtures::Encoding::DCT, pages);
    fixtures::writeFile(input, scan);
    const auto original = render(input, dir.filePath("original"));
    std::printf("# scan: %d pages at 300 dpi, %zu bytes\n", pages, scan.size());

    for (const auto& mode : vellumokit::generateDefaultSqueezeModes()) {
        const auto start = std::chrono::steady_clock::now();
        auto ours = vellumokit::PDFSqueezer::squeeze(scan, mode);
        const double ourSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ours) return 1;
        const QString ourPath = dir.filePath(QString::fromStdString(mode.id + "-ours.pdf"));
        fixtures::writeFile(ourPath, *ours);

        const QString gsPath = dir.filePath(QString::fromStdString(mode.id + "-gs.pdf"));
        const QString dpi = QString::number(mode.dpi);
        const QString dict = QStringLiteral("<< /QFactor %1 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>")
                                 .arg(qFactor(mode.quality), 0, 'f', 2);
        const QStringList arguments = {
            "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
            "-dPassThroughJPEGImages=false", "-dPassThroughJPXImages=false",
            "-dDownsampleColorImages=true", "-dDownsampleGrayImages=true",
            "-dColorImageResolution=" + dpi, "-dGrayImageResolution=" + dpi,
            "-dColorImageDownsampleThreshold=1.0", "-dGrayImageDownsampleThreshold=1.0",
            "-dColorImageDownsampleType=/Bicubic", "-dGrayImageDownsampleType=/Bicubic",
            "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
            "-dColorImageFilter=/DCTEncode", "-dGrayImageFilter=/DCTEncode",
            "-sOutputFile=" + gsPath,
            "-c", "<< /ColorImageDict " + dict + " /GrayImageDict " + dict + " >> setdistillerparams",
            "-f", input};
        const auto gsStart = std::chrono::steady_clock::now();
        const auto gs = fixtures::run("gs", arguments);
        const double gsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gsStart).count();
        if (gs.exitCode != 0) {
            std::printf("# gs failed: %s\n", gs.out.c_str());
            return 1;
        }
        const std::string gsData = fixtures::readFile(gsPath);
        const double ourSsim = meanSsim(original, render(ourPath, dir.filePath(QString::fromStdString(mode.id + "-o"))));
        const double gsSsim = meanSsim(original, render(gsPath, dir.filePath(QString::fromStdString(mode.id + "-g"))));
        const auto ourImages = fixtures::listImages(ourPath);
        const auto gsImages = fixtures::listImages(gsPath);
        std::printf("# %s (%d dpi, quality %d): ours %zu bytes %.3f s %.0f ppi SSIM %.4f; gs %zu bytes %.3f s %.0f ppi "
                    "SSIM %.4f\n",
                    mode.id.c_str(), mode.dpi, mode.quality, ours->size(), ourSeconds,
                    ourImages.empty() ? 0.0 : ourImages[0].xppi, ourSsim, gsData.size(), gsSeconds,
                    gsImages.empty() ? 0.0 : gsImages[0].xppi, gsSsim);
        std::printf("squeeze_%s_size: %.3f\n", mode.id.c_str(),
                    static_cast<double>(ours->size()) / static_cast<double>(gsData.size()));
        std::printf("squeeze_%s_time: %.3f\n", mode.id.c_str(), ourSeconds / gsSeconds);
        std::printf("squeeze_%s_ssim: %.3f\n", mode.id.c_str(), gsSsim > 0 ? ourSsim / gsSsim : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
