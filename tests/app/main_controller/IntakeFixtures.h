#pragma once

// Content for the intake tests, made in code: multi-page TIFFs, encoded
// images, pages read back with pdftotext and pdfinfo, and a document window
// whose controller is its own pasteboard reader's delegate.

#include <tiffio.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "WorkspaceFixture.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/TaskOperation.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "support/EventLoop.h"
#include "support/PdfFixtures.h"

namespace testsupport {

// An RGB TIFF of these pages (8 bits per sample, the resolution stored).
inline QByteArray makeTiff(const std::vector<QImage>& pages, double dpi = 72) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pages.tiff"));
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (tiff == nullptr) return {};
    for (const QImage& page : pages) {
        const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(rgb.width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(rgb.height()));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(16));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dpi));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dpi));
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        for (int y = 0; y < rgb.height(); ++y) {
            TIFFWriteScanline(tiff, const_cast<uchar*>(rgb.constScanLine(y)), std::uint32_t(y), 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Pages told apart by their width: 100, 120, 140 ... px at 72 dpi, 50 px high.
inline std::vector<QImage> widthPages(int count) {
    std::vector<QImage> pages;
    for (int i = 0; i < count; ++i) pages.push_back(makeTestImage(100 + 20 * i, 50, 72, false));
    return pages;
}

inline QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

// Each page of a PDF as its text, or "w<width in points>" when it has none.
inline std::vector<std::string> pageSignatures(const QByteArray& pdf) {
    QTemporaryDir folder;
    const QString path = writeFile(folder, QStringLiteral("read.pdf"), pdf);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    text.waitForFinished(30000);
    QStringList texts = QString::fromUtf8(text.readAllStandardOutput()).split(QChar('\f'));
    if (!texts.isEmpty() && texts.last().trimmed().isEmpty()) texts.removeLast();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                           QString::number(texts.size()), path});
    info.waitForFinished(30000);
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    static const QRegularExpression sizeLine(QStringLiteral("Page +(\\d+) size: +([0-9.]+) x +([0-9.]+) pts"));
    std::vector<std::string> widths(std::size_t(texts.size()));
    for (auto match = sizeLine.globalMatch(infoText); match.hasNext();) {
        const auto found = match.next();
        const int page = found.captured(1).toInt();
        if (page >= 1 && page <= texts.size()) {
            widths[std::size_t(page - 1)] = "w" + std::to_string(int(std::lround(found.captured(2).toDouble())));
        }
    }
    std::vector<std::string> pages;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString simplified = texts[i].simplified();
        pages.push_back(simplified.isEmpty() ? widths[std::size_t(i)] : simplified.toStdString());
    }
    return pages;
}

// A document window whose controller takes what its pasteboard reader reads,
// as the document sets it up. Recognition tasks can be cancelled as they are
// queued, so tests of page order do not wait for Tesseract.
struct IntakeFixture : WorkspaceFixture {
    explicit IntakeFixture(int pages = 1, QByteArray pdf = {}, bool shown = true)
        : WorkspaceFixture(pages, shown, std::move(pdf)) {
        controller->pasteboardHelper().setDelegate(controller.get());
        observation = controller->tasks().addChangeObserver([this](const platform::OperationQueue::Change&) {
            {
                std::lock_guard lock(recordMutex);
                if (recording) {
                    for (const auto& operation : controller->tasks().operations()) {
                        if (std::find(recorded.begin(), recorded.end(), operation) == recorded.end()) {
                            recorded.push_back(operation);
                        }
                    }
                }
            }
            if (!skipRecognition) return;
            controller->forEachTask([](vellumo::TaskOperation& task) {
                if (task.name() == "Text Recognition") task.cancel();
            });
        });
        setTop(false);
    }
    ~IntakeFixture() {
        // Import tasks wait for the main thread to show their pages: let them.
        wait();
        observation = {};
        controller->pasteboardHelper().setDelegate(nullptr);
        auto& shared = vellumo::UserDefaultsVellumo::shared();
        for (const char* key : {vellumokit::InsertNewPagesOnTop, vellumokit::LimitPageSize, vellumokit::SqueezeMode,
                                vellumokit::ScreenshotOrderOut}) {
            shared.removeObject(key);
        }
    }

    static void setTop(bool top) { vellumo::UserDefaultsVellumo::shared().setBool(vellumokit::InsertNewPagesOnTop, top); }

    // Until the queue is empty, running the main thread meanwhile.
    bool wait() {
        const bool done = spinUntil([this] { return controller->tasks().operationCount() == 0; },
                                    std::chrono::milliseconds(30000));
        settle();
        return done;
    }

    // The names of the queued tasks, in the queue's order.
    std::vector<std::string> taskNames() const {
        std::vector<std::string> names;
        for (const auto& operation : controller->tasks().operations()) names.push_back(operation->name());
        return names;
    }

    // The document's pages as committed, read back.
    std::vector<std::string> pages() {
        manager->commit();
        const auto data = manager->data();
        return data ? pageSignatures(*data) : std::vector<std::string>{};
    }

    // The names of the tasks queued from now on, as they are queued.
    void startRecording() {
        std::lock_guard lock(recordMutex);
        recording = true;
        recorded.clear();
    }
    std::vector<std::string> stopRecording() {
        std::lock_guard lock(recordMutex);
        recording = false;
        std::vector<std::string> names;
        for (const auto& operation : recorded) names.push_back(operation->name());
        return names;
    }

    bool skipRecognition = true;
    platform::Observation observation;
    std::mutex recordMutex;
    bool recording = false;
    std::vector<std::shared_ptr<platform::Operation>> recorded;
};

}  // namespace testsupport
