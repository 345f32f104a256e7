// What reaches the application from outside its windows: opened files and
// addresses, the clipboard served as a new document, scanned pages.
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "app/document/SmartDocument.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_window/AppDelegate.h"
#include "app/main_window/LaunchArguments.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/FileManager.h"
#include "kits/keshkit/KeshContentType.h"
#include "platform/core/HttpClient.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

namespace vellumo {
namespace {

// Empty until a test sets it, and an empty function sends scans to the controller's own intake. As
// a function-local static it exists from its first use on.
AppDelegate::ImageIntake& imageIntake() {
    static AppDelegate::ImageIntake intake;  // main thread only
    return intake;
}

MainViewController* viewControllerOf(platform::Document* document) {
    // The cast accepts null, so callers can pass a document that has been closed and get null
    // back.
    auto* smart = qobject_cast<SmartDocument*>(document);
    return smart != nullptr ? smart->viewController() : nullptr;
}

// The text a pasteboard carries for a type name, or empty.
QString pasteboardText(const QMimeData* pasteboard, const char* typeName) {
    if (pasteboard == nullptr) return {};
    // The type name is translated to a MIME type first; a name without a translation counts as
    // text that is not there.
    const QString format = keshkit::ContentTypes::mimeType(QString::fromLatin1(typeName));
    if (format.isEmpty() || !pasteboard->hasFormat(format)) return {};
    return QString::fromUtf8(pasteboard->data(format));
}

bool sameText(const QMimeData* a, const QMimeData* b, const char* typeName) {
    const QString first = pasteboardText(a, typeName);
    // Two missing texts are not a match. Without the first test, two pasteboards that both lack
    // the type would compare as equal.
    return !first.isEmpty() && first == pasteboardText(b, typeName);
}

void reportOpenError(const QString& error) {
    const std::string line = "Error opening document: " + error.toStdString();
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output is buffered when it goes to a pipe, so the line is pushed out at once.
    std::fflush(stdout);
    log().error(line);
}

}  // namespace

void AppDelegate::setImageIntakeForTesting(ImageIntake intake) { imageIntake() = std::move(intake); }

// Each address on its own, in order; one that fails does not stop the others.
void AppDelegate::openURLs(const QStringList& addresses) {
    for (const QString& address : addresses) routeAddress(address);
}

void AppDelegate::routeAddress(const QString& address) {
    // Our own scheme counts only as written, in lower case.
    const QString scheme = LaunchArguments::schemeAsWritten(address);
    if (scheme == QLatin1String("vellumo")) {
        forwardSupportURL(address);
        return;
    }
    // Strict parsing turns down text that is not properly encoded, such as a stray percent sign,
    // instead of repairing it. Callers have to pass encoded addresses.
    const QUrl url(address, QUrl::StrictMode);
    const QString lower = scheme.toLower();
    auto refuse = [&](const char* why) {
        // The address is logged in its redacted form only.
        log().warning(std::string("Refused to open ") + why + " (" + scheme.toStdString() + "): " +
                      platform::HttpClient::redactedURL(address.toStdString()));
    };
    if (!url.isValid() || scheme.isEmpty()) {
        refuse("a malformed address");
        return;
    }
    if (lower == QLatin1String("http") || lower == QLatin1String("https")) {
        if (url.host().isEmpty()) {
            refuse("a web address without a host");
            return;
        }
        importIntoNewDocument(url);
        return;
    }
    if (lower != QLatin1String("file")) {
        refuse("an address of a scheme that is not opened");
        return;
    }
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        refuse("a file on another host");
        return;
    }
    // Rebuilt from the path alone, which drops a query or fragment the address carried.
    const QUrl local = QUrl::fromLocalFile(url.toLocalFile());
    // Content that becomes pages gets a new document each; PDF files and
    // anything else go to the document controller.
    if (keshkit::FileManager::zrIsFile(local, {QString::fromLatin1(keshkit::kUTTypeHTML),
                                                QString::fromLatin1(keshkit::kUTTypeMailEmail),
                                                QString::fromLatin1(keshkit::kUTTypeMailEmlx),
                                                QString::fromLatin1(keshkit::kUTTypeImage)})) {
        importIntoNewDocument(local);
        return;
    }
    openDocumentFile(local.toLocalFile());
}

void AppDelegate::importIntoNewDocument(const QUrl& url) {
    platform::Document* document = platform::DocumentController::shared()->openUntitledDocument(true);
    if (document == nullptr) {
        reportOpenError(QStringLiteral("no new document"));
        return;
    }
    // A document of another kind, or one without its controller, takes nothing.
    if (MainViewController* controller = viewControllerOf(document)) {
        controller->handlePasteboardDataFromUrls(QList<QUrl>{url}, QVariant());
    }
}

void AppDelegate::openDocumentFile(const QString& path) {
    QString error;
    if (platform::DocumentController::shared()->openDocument(path, true, &error) == nullptr) {
        // An open that fails without a message is reported by its file name, "a.pdf" for
        // "/tmp/a.pdf".
        reportOpenError(error.isEmpty() ? QFileInfo(path).fileName() : error);
    }
}

void AppDelegate::forwardSupportURL(const QString& address) {
    const QUrl url(address);
    // The support side answers it once it is part of the build.
    if (metaObject()->indexOfMethod("handleSupportURL(QUrl)") >= 0) {
        QMetaObject::invokeMethod(this, "handleSupportURL", Qt::DirectConnection, Q_ARG(QUrl, url));
        return;
    }
    log().info("Support address not handled in this build: " + platform::HttpClient::redactedURL(address.toStdString()));
}

void AppDelegate::openService(const QMimeData* servicePasteboard, const QMimeData* dragPasteboard) {
    const QMimeData* chosen = servicePasteboard;
    // The drag pasteboard wins only if its URL or its URL name equals the service's. A text that
    // just one of them carries leaves the service pasteboard chosen.
    if (dragPasteboard != nullptr && (sameText(dragPasteboard, servicePasteboard, keshkit::kUTTypeURL) ||
                                      sameText(dragPasteboard, servicePasteboard, keshkit::kUTTypeURLName))) {
        log().info("Use dragPasteboard instead of service");
        chosen = dragPasteboard;
    }
    platform::Document* document = platform::DocumentController::shared()->openUntitledDocument(true);
    if (document == nullptr) {
        log().error("openService error: no new document");
        return;
    }
    // The document has been opened by now, so a null pasteboard leaves it open and empty.
    if (MainViewController* controller = viewControllerOf(document); controller != nullptr && chosen != nullptr) {
        controller->pasteboardHelper().handlePasteboard(chosen);
    }
}

void AppDelegate::serveClipboard() {
    platform::Document* document = platform::DocumentController::shared()->openUntitledDocument(true);
    if (document == nullptr) {
        log().error("openService error: no new document");
        return;
    }
    // The document can be closed during the wait; the pointer is then null, no controller is found
    // and the clipboard is left alone.
    QPointer<platform::Document> target(document);
    // The lambda is copied into the focus connection and into the timer, so the flag is shared
    // between the copies. A plain captured bool would let each of them fill the document once.
    auto served = std::make_shared<bool>(false);
    auto serve = [target, served] {
        // Whichever comes second, focus or timer, ends here.
        if (*served) return;
        *served = true;
        MainViewController* controller = viewControllerOf(target.data());
        const QMimeData* clipboard = QGuiApplication::clipboard() != nullptr ? QGuiApplication::clipboard()->mimeData() : nullptr;
        if (controller == nullptr || clipboard == nullptr) {
            log().info("Nothing to serve from the clipboard");
            return;
        }
        controller->pasteboardHelper().handlePasteboard(clipboard);
    };
    QWidget* window = document->windowControllers().empty() ? nullptr : document->windowControllers().front()->window();
    // With the focus already there the clipboard is read immediately, and neither connection nor
    // timer is set up.
    if (window != nullptr && window->isActiveWindow()) {
        serve();
        return;
    }
    if (window != nullptr) {
        window->raise();
        window->activateWindow();
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // The handler has to disconnect itself, but the connection is known only after connect()
        // returns. The shared holder is captured empty and filled by the assignment.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(application, &QGuiApplication::focusWindowChanged, window,
                                       [window, serve, connection](QWindow* focused) {
                                           // Focus on another window, or on none, keeps the wait
                                           // going. The window is also the connection's context,
                                           // so the handler goes when the window does and does not
                                           // touch a deleted one.
                                           if (focused == nullptr || focused != window->windowHandle()) return;
                                           QObject::disconnect(*connection);
                                           serve();
                                       });
    }
    // A desktop that never gives us the focus still gets its document filled.
    QTimer::singleShot(2000, this, serve);
}

void AppDelegate::handleScanData(const QByteArray& data) {
    // Later on the main queue, also from the main thread, in arrival order.
    QPointer<AppDelegate> self(this);
    // The bytes are captured by value, so the scanner may release its own array as soon as this
    // returns.
    platform::MainQueue::async([self, data] {
        // The delegate may have gone before the queue reaches this page, which is then dropped.
        if (self) self->deliverScan(data);
    });
}

void AppDelegate::deliverScan(const QByteArray& data) {
    // Decoded before a target is chosen, so unreadable data does not open an empty document.
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
        log().error("handleScanData: could not create image from scan data (" + std::to_string(data.size()) + " bytes)");
        return;
    }
    platform::Document* document = scanTarget();
    if (document == nullptr) {
        log().error("handleScanData error: no new document");
        return;
    }
    MainViewController* controller = viewControllerOf(document);
    if (controller == nullptr) {
        log().error("handleScanData: no viewController available on document");
        return;
    }
    // A test's intake replaces the controller's own; the page does not go to both.
    if (imageIntake()) {
        imageIntake()(*controller, image, data);
        return;
    }
    // The scanned page as the PNG it came as; the intake layer makes the page.
    controller->handlePasteboardData(data, keshkit::KeshContentTypePNG, QVariant());
}

platform::Document* AppDelegate::scanTarget() {
    auto* documents = platform::DocumentController::shared();
    // Documents of another class are passed over here and in the next step, since only a
    // SmartDocument has a controller that takes pages.
    if (auto* current = qobject_cast<SmartDocument*>(documents->currentDocument())) return current;
    if (auto* last = qobject_cast<SmartDocument*>(lastActiveDocument())) return last;
    // Can be null when no document could be made; deliverScan() checks for that.
    return documents->openUntitledDocument(true);
}

}  // namespace vellumo
