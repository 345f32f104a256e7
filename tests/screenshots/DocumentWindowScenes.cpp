// The document window with a 12-page document, and an untitled one.
#include <QFile>
#include <QTemporaryDir>

#include "Scenes.h"
#include "app/document/SmartDocument.h"
#include "app/main_controller/MainViewController.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/Window.h"
#include "support/PdfFixtures.h"

namespace screenshots {
namespace {

// Opens real document windows through the shared document controller and hands their widgets back
// to be saved as pictures. The first scene writes a PDF to disk, opens it by path, edits its pages
// through the document's manager, then waits for painting and background work. The second opens an
// empty untitled document and gives it a fixed time to settle. Both find the window through the
// document's first window controller and return null when there is none, which the runner counts
// as a failed scene.
platform::DocumentController* documents() {
    auto* controller = platform::DocumentController::shared();
    controller->setDocumentFactory([] { return std::make_unique<vellumo::SmartDocument>(); });
    return controller;
}

QWidget* windowOf(platform::Document* document) {
    if (document == nullptr || document->windowControllers().empty()) return nullptr;
    return document->windowControllers().front()->window();
}

QWidget* showDocumentWindow() {
    // Static, so the PDF stays on disk after this returns; the window is still open and is grabbed
    // by the caller later.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Twelve Pages.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return nullptr;
    file.write(testsupport::makeNumberedPdf(12));
    // Closing writes out QFile's buffer, so the whole PDF is on disk before it is opened by path.
    file.close();

    platform::Document* document = documents()->openDocument(path, true);
    auto* smart = qobject_cast<vellumo::SmartDocument*>(document);
    if (smart == nullptr) return nullptr;
    // One page turned and one landscape page, as documents have.
    auto& manager = *smart->manager();
    manager.rotate(2, false);
    testsupport::NumberedPdfOptions landscape;
    landscape.pageSize = QSizeF(842, 595);
    manager.insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1, 13, landscape)), 4);
    manager.commit();

    QWidget* window = windowOf(document);
    vellumo::MainViewController* controller = smart->viewController();
    if (window == nullptr || controller == nullptr) return nullptr;
    window->raise();
    window->activateWindow();
    vellumo::ZedodAZAView* view = controller->pdfView();
    bool firstPainted = false;
    QObject::connect(view, &platform::PDFView::pageRendered, view, [&firstPainted](int index) {
        if (index == 0) firstPainted = true;
    });
    // Painting of page 0 alone is not enough, as operations may still be queued. The result is
    // ignored: after the default 15 seconds the scene goes on with whatever is drawn.
    waitUntil([&] { return firstPainted && controller->tasks().operationCount() == 0; });
    // Thumbnails and the size in the status strip arrive on their own queues.
    waitFor(2500);
    return window;
}

QWidget* showUntitledWindow() {
    platform::Document* document = documents()->openUntitledDocument(true);
    QWidget* window = windowOf(document);
    if (window == nullptr) return nullptr;
    window->raise();
    window->activateWindow();
    waitFor(1500);
    return window;
}

const SceneRegistration documentWindow(QStringLiteral("document-window"), showDocumentWindow);
const SceneRegistration untitledWindow(QStringLiteral("untitled-window"), showUntitledWindow);

}  // namespace
}  // namespace screenshots
