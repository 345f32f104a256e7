// Our squeeze against Ghostscript's pdfwrite as a rate-distortion pair. For
// each built-in mode, Ghostscript downsamples to the mode's dpi and writes
// JPEG at a sweep of qualities; every output and ours is rendered with
// pdftoppm at the mode's dpi (the resolution the mode promises) and compared
// with the original's render by SSIM on luminance. Ghostscript's size at our
// SSIM is interpolated from its sweep (log size over SSIM), and our size is
// set against it. Wall times of both, at the mode's own quality, are medians
// of repeated runs in this same run.
// Prints "name: ratio" lines (ours / Ghostscript's), the raw figures as
// comment lines.
//   bench_squeeze [REPEATS] [MODE...]
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "kits/vellumokit/ScanFixture.h"
#include "kits/vellumokit/squeeze/PDFSqueezer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// -- The documents ------------------------------------------------------------

// US Letter: a whole number of pixels at every mode's dpi, so that no
// renderer's rounding of a fractional image edge shifts one output by a
// pixel against the other (which SSIM punishes as if it were noise).
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;

int pixels(double points, int dpi) { return static_cast<int>(std::lround(points / 72.0 * dpi)); }

void addNoise(QImage& image, double sigma, unsigned seed, bool sameForAllChannels) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    const int components = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const double shared = noise(random);
            for (int c = 0; c < components; ++c) {
                const double n = sameForAllChannels ? shared : noise(random);
                auto& v = line[x * components + c];
                v = static_cast<uchar>(std::clamp(v + n, 0.0, 255.0));
            }
        }
    }
}

// A photograph: soft light, overlapping objects with gradients and edges,
// fine texture, sensor noise.
QImage photo(int dpi, unsigned seed) {
    QImage image(pixels(kPageWidth, dpi), pixels(kPageHeight, dpi), QImage::Format_RGB888);
    std::mt19937 random(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor::fromHsv(static_cast<int>(uniform(180, 230)), 90, 230));
    sky.setColorAt(1, QColor::fromHsv(static_cast<int>(uniform(20, 60)), 120, 120));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const double r = uniform(0.02, 0.2) * image.width();
        const QPointF centre(uniform(0, image.width()), uniform(0, image.height()));
        QRadialGradient blob(centre - QPointF(r / 3, r / 3), r * 1.3);
        const QColor colour = QColor::fromHsv(static_cast<int>(uniform(0, 359)), static_cast<int>(uniform(40, 220)),
                                              static_cast<int>(uniform(60, 250)));
        blob.setColorAt(0, colour.lighter(140));
        blob.setColorAt(1, colour.darker(180));
        painter.setBrush(blob);
        if (i % 3 == 0) {
            painter.drawRect(QRectF(centre, QSizeF(r * 1.5, r)));
        } else {
            painter.drawEllipse(centre, r, r * uniform(0.5, 1.2));
        }
    }
    // Texture: thin strands like grass, hair or fabric.
    for (int i = 0; i < 4000; ++i) {
        const QPointF from(uniform(0, image.width()), uniform(0, image.height()));
        const double length = uniform(5, 40) * dpi / 100.0;
        const double angle = uniform(-0.4, 0.4) - M_PI / 2;
        painter.setPen(QPen(QColor::fromHsv(static_cast<int>(uniform(60, 120)), 120, static_cast<int>(uniform(40, 200)),
                                            140),
                            uniform(0.5, 2.0) * dpi / 150.0));
        painter.drawLine(from, from + QPointF(std::cos(angle), std::sin(angle)) * length);
    }
    painter.end();
    addNoise(image, 3.0, seed, false);
    return image;
}

// A printed page scanned: paper tone, lines of text, a rule and a grey figure.
QImage textScan(int dpi, unsigned seed) {
    QImage image(pixels(kPageWidth, dpi), pixels(kPageHeight, dpi), QImage::Format_Grayscale8);
    image.fill(QColor(238, 238, 238));
    std::mt19937 random(seed);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font("DejaVu Serif");
    font.setPixelSize(std::max(6, dpi * 10 / 72));
    painter.setFont(font);
    painter.setPen(QColor(25, 25, 25));
    static const char* words[] = {"squeeze", "document", "archive", "scanned", "page", "quality", "the", "of",
                                  "and", "letters", "resolution", "colour", "grey", "paper", "image", "text"};
    const int margin = dpi;
    const int lineHeight = font.pixelSize() * 14 / 10;
    int y = margin;
    while (y < image.height() - margin) {
        if (y > image.height() / 2 && y < image.height() / 2 + 12 * lineHeight) {
            // A grey figure between the paragraphs.
            QLinearGradient shade(margin, y, image.width() - margin, y + 10 * lineHeight);
            shade.setColorAt(0, QColor(80, 80, 80));
            shade.setColorAt(1, QColor(200, 200, 200));
            painter.fillRect(QRect(margin, y, image.width() - 2 * margin, 10 * lineHeight), shade);
            y += 12 * lineHeight;
            continue;
        }
        QString line;
        while (line.size() < 80) line += QString(words[random() % 16]) + ' ';
        painter.drawText(margin, y, line);
        y += lineHeight;
    }
    painter.end();
    addNoise(image, 4.0, seed, true);
    return image;
}

// The grey scan stored as colour, as many scanners do, with a trace of colour noise.
QImage greyAsColour(const QImage& grey, unsigned seed) {
    QImage colour(grey.width(), grey.height(), QImage::Format_RGB888);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> tint(-2, 2);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* out = colour.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uchar>(std::clamp(in[x] + tint(random), 0, 255));
        }
    }
    return colour;
}

// The test fixtures' noisy colour scan, cut to our page size.
QImage colourScan(int dpi, unsigned seed) {
    return fixtures::scanImage(dpi, seed).copy(0, 0, pixels(kPageWidth, dpi), pixels(kPageHeight, dpi));
}

// Eight Letter pages: three colour photos and a colour scan (JPEG), two grey
// scans (JPEG, DeviceGray), a grey page stored as colour (JPEG) and a photo
// kept losslessly (Flate), each with a line of text on top.
std::string corpus() {
    std::vector<fixtures::FixturePage> pages;
    for (unsigned i = 0; i < 3; ++i) pages.push_back({photo(300, 11 + i), fixtures::Encoding::DCT, 92, "Photo page"});
    pages.push_back({colourScan(300, 5), fixtures::Encoding::DCT, 90, "Colour scan"});
    for (unsigned i = 0; i < 2; ++i) pages.push_back({textScan(300, 21 + i), fixtures::Encoding::DCT, 90, "Grey scan"});
    pages.push_back({greyAsColour(textScan(300, 31), 31), fixtures::Encoding::DCT, 90, "Grey page in colour"});
    pages.push_back({photo(300, 41), fixtures::Encoding::Flate, 0, "Lossless photo"});
    return fixtures::makePdf(pages, false, QSizeF(kPageWidth, kPageHeight));
}

// -- Measuring ------------------------------------------------------------------

fixtures::Run runQuiet(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return {};
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString()};
}

std::vector<QImage> render(const QString& pdf, int dpi) {
    const QString prefix = pdf + "-r" + QString::number(dpi);
    runQuiet("pdftoppm", {"-r", QString::number(dpi), "-gray", pdf, prefix});
    std::vector<QImage> pages;
    QDir dir = QFileInfo(prefix).dir();
    const QString stem = QFileInfo(prefix).fileName();
    for (const auto& file : dir.entryList({stem + "-*.pgm"}, QDir::Files, QDir::Name)) {
        pages.push_back(QImage(dir.filePath(file)).convertToFormat(QImage::Format_Grayscale8));
        QFile::remove(dir.filePath(file));
    }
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
                    va += la[i] * la[i];
                    vb += lb[i] * lb[i];
                    cov += la[i] * lb[i];
                }
            }
            ma /= 64;
            mb /= 64;
            va = (va - 64 * ma * ma) / 63;
            vb = (vb - 64 * mb * mb) / 63;
            cov = (cov - 64 * ma * mb) / 63;
            sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    }
    return count ? sum / count : 0;
}

// Mean over the pages; 0 when the page counts differ.
double meanSsim(const std::vector<QImage>& original, const std::vector<QImage>& other) {
    if (original.empty() || original.size() != other.size()) return 0;
    std::vector<std::future<double>> parts;
    for (std::size_t i = 0; i < original.size(); ++i)
        parts.push_back(std::async(std::launch::async, [&, i] { return ssim(original[i], other[i]); }));
    double sum = 0;
    for (auto& part : parts) sum += part.get();
    return sum / static_cast<double>(original.size());
}

// Ghostscript's DCT QFactor scales the standard tables linearly, as the IJG
// quality does: quality q is a scale of 200 - 2q percent (q >= 50) or 5000 / q.
// Exactly 1.0 is nudged: Ghostscript then writes larger files than at 0.9.
double qFactor(double quality) {
    const double factor = quality >= 50 ? (200.0 - 2.0 * quality) / 100.0 : 50.0 / quality;
    return factor == 1.0 ? 0.999 : factor;
}

QStringList gsArguments(const QString& input, const QString& output, int dpi, double quality) {
    const QString resolution = QString::number(dpi);
    const QString dict = QStringLiteral("<< /QFactor %1 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>")
                             .arg(qFactor(quality), 0, 'f', 3);
    // Ghostscript 10.0's new PDF interpreter applies distiller parameters set
    // before the file to the first image only (later ones get its defaults,
    // whatever -dJPEGQ says); its PostScript-based interpreter applies them to all.
    return {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-dNEWPDF=false", "-sDEVICE=pdfwrite",
            "-dPassThroughJPEGImages=false", "-dPassThroughJPXImages=false",
            "-dDownsampleColorImages=true", "-dDownsampleGrayImages=true",
            "-dColorImageResolution=" + resolution, "-dGrayImageResolution=" + resolution,
            "-dColorImageDownsampleThreshold=1.0", "-dGrayImageDownsampleThreshold=1.0",
            "-dColorImageDownsampleType=/Bicubic", "-dGrayImageDownsampleType=/Bicubic",
            "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
            "-dColorImageFilter=/DCTEncode", "-dGrayImageFilter=/DCTEncode",
            "-sOutputFile=" + output,
            "-c", "<< /ColorImageDict " + dict + " /GrayImageDict " + dict + " >> setdistillerparams",
            "-f", input};
}

struct Point {
    double quality = 0;
    double size = 0;
    double ssim = 0;
};

// Ghostscript's size at `target` SSIM, linear in log size between the two
// sweep points around it; none when its sweep never reaches that SSIM.
std::optional<double> sizeAtSsim(std::vector<Point> sweep, double target) {
    std::sort(sweep.begin(), sweep.end(), [](const Point& a, const Point& b) { return a.ssim < b.ssim; });
    if (sweep.empty() || target > sweep.back().ssim) return std::nullopt;
    if (target <= sweep.front().ssim) return sweep.front().size;
    for (std::size_t i = 1; i < sweep.size(); ++i) {
        if (target <= sweep[i].ssim) {
            const auto& lo = sweep[i - 1];
            const auto& hi = sweep[i];
            const double t = hi.ssim > lo.ssim ? (target - lo.ssim) / (hi.ssim - lo.ssim) : 0;
            return std::exp(std::log(lo.size) + t * (std::log(hi.size) - std::log(lo.size)));
        }
    }
    return sweep.back().size;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::string> only;
    for (int i = 2; i < argc; ++i) only.emplace_back(argv[i]);
    QTemporaryDir dir;
    // SQUEEZE_BENCH_KEEP leaves every file behind for a look.
    if (qEnvironmentVariableIsSet("SQUEEZE_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("# files in %s\n", qPrintable(dir.path()));
    }
    const QString input = dir.filePath("corpus.pdf");
    const std::string original = corpus();
    fixtures::writeFile(input, original);
    std::printf("# corpus: 8 Letter pages at 300 dpi (3 photos, a colour scan, 2 grey scans, a grey page stored as colour, "
                "a Flate photo), %zu bytes; %u cores\n",
                original.size(), std::thread::hardware_concurrency());
    std::fflush(stdout);

    for (const auto& mode : vellumokit::generateDefaultSqueezeModes()) {
        if (!only.empty() && std::find(only.begin(), only.end(), mode.id) == only.end()) continue;
        const int renderDpi = mode.dpi;
        const auto reference = render(input, renderDpi);

        // Ours, once for its size and SSIM (the result is the same each time).
        auto ours = vellumokit::PDFSqueezer::squeeze(original, mode);
        if (!ours) return 1;
        const QString ourPath = dir.filePath(QString::fromStdString(mode.id + "-ours.pdf"));
        fixtures::writeFile(ourPath, *ours);
        const double ourSsim = meanSsim(reference, render(ourPath, renderDpi));

        // Ghostscript's sweep, its runs side by side (only its timed runs below are alone).
        // Steps of 2.5 from 30 below the mode's quality to 20 above it.
        std::vector<double> qualities;
        for (double q = mode.quality - 30.0; q <= mode.quality + 20.0; q += 2.5)
            if (q >= 5 && q <= 98) qualities.push_back(q);
        std::vector<std::future<Point>> runs;
        for (double q : qualities) {
            runs.push_back(std::async(std::launch::async, [&, q] {
                const QString out = dir.filePath(QString::fromStdString(mode.id) + "-gs-q" + QString::number(q, 'f', 1) + ".pdf");
                const auto gs = runQuiet("gs", gsArguments(input, out, mode.dpi, q));
                Point point{q, 0, 0};
                if (gs.exitCode != 0) return point;
                point.size = static_cast<double>(fixtures::readFile(out).size());
                point.ssim = meanSsim(reference, render(out, renderDpi));
                return point;
            }));
        }
        std::vector<Point> sweep;
        for (auto& run : runs) {
            const Point point = run.get();
            if (point.size > 0) sweep.push_back(point);
            std::printf("#   gs q%.1f: %.0f bytes, SSIM %.4f\n", point.quality, point.size, point.ssim);
        }

        // Wall times, alternating ours and Ghostscript's at the mode's quality.
        std::vector<double> ourTimes, gsTimes;
        const QString gsTimed = dir.filePath(QString::fromStdString(mode.id + "-gs-timed.pdf"));
        const QString ourTimed = dir.filePath(QString::fromStdString(mode.id + "-ours-timed.pdf"));
        for (int i = 0; i < repeats; ++i) {
            auto start = Clock::now();
            // Read and write the file as the action program does, so both sides pay for it.
            const std::string data = fixtures::readFile(input);
            auto result = vellumokit::PDFSqueezer::squeeze(data, mode);
            if (!result || !fixtures::writeFile(ourTimed, *result)) return 1;
            ourTimes.push_back(seconds(start));
            start = Clock::now();
            if (runQuiet("gs", gsArguments(input, gsTimed, mode.dpi, mode.quality)).exitCode != 0) return 1;
            gsTimes.push_back(seconds(start));
        }
        const double ourSeconds = median(ourTimes);
        const double gsSeconds = median(gsTimes);

        const auto gsSize = sizeAtSsim(sweep, ourSsim);
        const double ourSize = static_cast<double>(ours->size());
        double bestGsSize = 0, bestGsSsim = 0;
        for (const auto& p : sweep) {
            if (p.ssim > bestGsSsim) {
                bestGsSsim = p.ssim;
                bestGsSize = p.size;
            }
        }
        std::printf("# %s (%d dpi, quality %d; rendered at %d dpi): ours %.0f bytes, SSIM %.4f, %.3f s; "
                    "gs at that SSIM %s bytes; gs %.3f s at quality %d (medians of %d)\n",
                    mode.id.c_str(), mode.dpi, mode.quality, renderDpi, ourSize, ourSsim, ourSeconds,
                    gsSize ? QString::number(*gsSize, 'f', 0).toUtf8().constData() : "(never reached)", gsSeconds,
                    mode.quality, repeats);
        if (gsSize) {
            std::printf("squeeze_%s_size: %.3f\n", mode.id.c_str(), ourSize / *gsSize);
        } else {
            // Ghostscript's best is still worse: our size against its largest is an upper bound.
            std::printf("# gs tops out at SSIM %.4f with %.0f bytes; the ratio is at most that\n", bestGsSsim, bestGsSize);
            std::printf("squeeze_%s_size: <%.3f\n", mode.id.c_str(), ourSize / bestGsSize);
        }
        std::printf("squeeze_%s_time: %.3f\n", mode.id.c_str(), ourSeconds / gsSeconds);
        std::fflush(stdout);
    }
    return 0;
}
