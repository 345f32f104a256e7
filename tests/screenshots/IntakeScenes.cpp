// The document window after a mixed drop: PDF pages, a 3-page TIFF and a
// PNG, arrived in the dropped order.
#include <tiffio.h>

#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include "Scenes.h"
#include "app/document/SmartDocument.h"
#include "app/main_controller/MainViewController.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"
#include "support/PdfFixtures.h"

namespace screenshots {
namespace {

// Makes three files of different kinds, drops them on an untitled document's window as a file
// manager would, and returns that window once their pages are in. The two write helpers put files
// into a temporary folder and return paths; the scene turns those into one list of URLs, sends it
// as a drag enter followed by a drop, then runs the event loop until the page count and the
// operation queue show that the intake is done.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

QString writeTiff(const QTemporaryDir& folder, int pages) {
    const QString path = folder.filePath(QStringLiteral("scan.tiff"));
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (tiff == nullptr) return path;
    for (int i = 0; i < pages; ++i) {
        // RGB888 gives three 8-bit samples per pixel, matching the tags below. At 75 dpi, 620 x
        // 877 pixels is about 8.27 x 11.69 inches, an A4 page. The last argument alternates, so
        // neighbouring pages are made differently.
        const QImage page = testsupport::makeTestImage(620, 877, 75, i % 2 == 0).convertToFormat(QImage::Format_RGB888);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(page.width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(page.height()));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 75.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 75.0f);
        for (int y = 0; y < page.height(); ++y) {
            // libtiff takes a non-const buffer, hence the cast. It reads 620 * 3 = 1860 bytes of
            // each row, so any padding at the end of a QImage row would be left out.
            TIFFWriteScanline(tiff, const_cast<uchar*>(page.constScanLine(y)), std::uint32_t(y), 0);
        }
        // Ends this page and begins an empty one, which is why all tags are set again on each turn
        // of the loop.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return path;
}

QWidget* showIntakeWindow() {
    // Static, so the dropped files outlive this call while the document is still open.
    static QTemporaryDir folder;
    auto* documents = platform::DocumentController::shared();
    documents->setDocumentFactory([] { return std::make_unique<vellumo::SmartDocument>(); });
    platform::Document* document = documents->openUntitledDocument(true);
    auto* smart = qobject_cast<vellumo::SmartDocument*>(document);
    if (smart == nullptr || smart->windowControllers().empty()) return nullptr;
    QWidget* window = smart->windowControllers().front()->window();
    vellumo::MainViewController* controller = smart->viewController();
    if (window == nullptr || controller == nullptr) return nullptr;
    window->raise();
    window->activateWindow();
    waitFor(500);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    testsupport::makeTestImage(800, 600, 96, true).save(&buffer, "PNG");
    // The list order is the drop order: two PDF pages, three TIFF pages, one PNG.
    const QList<QUrl> urls{QUrl::fromLocalFile(writeFile(folder, "report.pdf", testsupport::makeNumberedPdf(2))),
                           QUrl::fromLocalFile(writeTiff(folder, 3)),
                           QUrl::fromLocalFile(writeFile(folder, "photo.png", png))};
    // The events hold only a pointer to this, so it must live until both have been delivered;
    // sendEvent delivers them before it returns.
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = window->rect().center();
    // Sent first because a drop target normally decides on the drag enter whether it accepts the
    // data.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // The pages, their recognition and the thumbnails.
    waitUntil([&] { return smart->manager()->document() && smart->manager()->document()->pageCount() == 6 &&
                           controller->tasks().operationCount() == 0; },
              60000);
    // Reached once the document has 2 + 3 + 1 = 6 pages and no operation is left, or after 60
    // seconds, since the result of the wait is not checked.
    waitFor(2500);
    return window;
}

const SceneRegistration intake(QStringLiteral("intake"), showIntakeWindow);

}  // namespace
}  // namespace screenshots
