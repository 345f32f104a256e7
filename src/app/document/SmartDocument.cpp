/*
 * Connects a PDF document manager to the platform's document class, which handles opening, saving
 * and windows. The manager holds the PDF and is shared with the main view controller, so edits
 * made in the window are what dataOfType writes. Change notices from the manager mark the document
 * as edited, and a read clears that mark afterwards. Menu validation and writing both refuse a
 * document without pages.
 */
#include "app/document/SmartDocument.h"

#include <QPointer>
#include <chrono>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_window/MainWindowController.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/Workspace.h"

namespace vellumo {
namespace {

// The steady clock is not moved by changes of the system time, which would otherwise upset the
// save interval.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SmartDocument::SmartDocument(QObject* parent)
    : platform::Document(parent), manager_(std::make_shared<vellumokit::ZedodAZADocumentManager>()),
      clock_(steadySeconds) {
    manager_->setProducer(producerFor(platform::mainBundleInfo().shortVersion));
    manager_->setUndoManager(undoManager());
    Responder::addAction("doRevealInFinder:", [this](QObject* sender) { doRevealInFinder(sender); });

    // Recognised text and squeeze modes change the bytes without an undo
    // step: the document is edited all the same, so closing it asks.
    QPointer<SmartDocument> self(this);
    bytesObserver_ = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
        vellumokit::PDFDocumentBytesChanged, manager_.get(), platform::MainQueue::executor(),
        [self](const platform::Notification&) {
            // The notice is delivered later on the main queue, when the document may be gone; the
            // QPointer is null then.
            if (self) self->updateChangeCount(Change::done);
        }));
}

// Runs before the members are destroyed, so the observer is removed while manager_ still exists.
SmartDocument::~SmartDocument() { bytesObserver_.reset(); }

std::string SmartDocument::producerFor(const std::string& shortVersion) { return "Vellumo.app " + shortVersion; }

bool SmartDocument::readFromFile(const QString& path, QString* error) {
    if (!manager_->read(std::filesystem::path(path.toStdString()))) {
        lastError_ = SmartDocumentError::cannotOpenURL;
        if (error != nullptr) {
            *error = platform::lc(QStringLiteral("The file is damaged, encrypted or no PDF document with pages."));
        }
        return false;
    }
    // The change notices of the read arrive after it on the main queue; the
    // document read is not edited.
    QPointer<SmartDocument> self(this);
    // Queued behind those notices, so it runs after they have marked the document as edited.
    // Cleared directly here, the mark would come back.
    platform::MainQueue::async([self] {
        if (self) self->setEdited(false);
    });
    return true;
}

std::optional<QByteArray> SmartDocument::dataOfType(const QString&, QString* error) {
    const auto document = manager_->document();
    // A PDF without pages could not be opened again.
    std::optional<QByteArray> data;
    if (document && document->pageCount() > 0) {
        // The settings are read at every write, so a change in the preferences applies from the
        // next save on.
        auto& shared = UserDefaultsVellumo::shared();
        QVariantMap options;
        options.insert(QString::fromLatin1(vellumokit::SaveAsPDFA), shared.boolForKey(vellumokit::SaveAsPDFA));
        options.insert(QString::fromLatin1(vellumokit::SaveAsPDFLinearized),
                       shared.boolForKey(vellumokit::SaveAsPDFLinearized));
        data = manager_->data(options);
    }
    // Reached without a document, with zero pages, and when the manager returns no data; all three
    // give the same error.
    if (!data) {
        lastError_ = SmartDocumentError::dataRepresentationFailed;
        if (error != nullptr) *error = platform::lc(QStringLiteral("The document has no pages that can be written."));
    }
    return data;
}

void SmartDocument::saveDocument(QObject* sender) {
    // Saves that come faster than the interval are dropped, not deferred.
    const double now = clock_();
    // The first save passes whatever the clock shows, as there is no earlier time to compare with.
    // A dropped save does not move lastSaveTime_: with an interval of 1 s, saves at 0, 0.6 and 1.2
    // s run the first and the third.
    if (anySaveAccepted_ && now - lastSaveTime_ < saveDebounceInterval) return;
    anySaveAccepted_ = true;
    lastSaveTime_ = now;
    platform::Document::saveDocument(sender);
}

// Null before a window exists and when the first window's content is another kind of controller,
// so callers must check.
MainViewController* SmartDocument::viewController() const {
    const auto controllers = windowControllers();
    if (controllers.empty()) return nullptr;
    return dynamic_cast<MainViewController*>(controllers.front()->contentViewController());
}

void SmartDocument::makeWindowControllers() {
    auto* windowController = new MainWindowController;
    auto controller = std::make_unique<MainViewController>(manager_);
    // Must come before the move below, which leaves `controller` empty.
    controller->pasteboardHelper().setDelegate(controller.get());
    windowController->setMainViewController(std::move(controller));
    if (platform::ViewController* content = windowController->contentViewController()) {
        content->setRepresentedObject(this);
    }
    addWindowController(windowController);
}

// Operations still queued in the window's tasks also make this false, so Save As is unavailable
// until they have finished.
bool SmartDocument::hasPagesAndIdleQueue() const {
    MainViewController* controller = viewController();
    if (controller == nullptr) return false;
    const auto document = controller->manager()->document();
    return document && document->pageCount() > 0 && controller->tasks().operationCount() == 0;
}

bool SmartDocument::validateUserInterfaceItem(const platform::UserInterfaceItem& item) {
    if (item.action.empty()) return platform::Document::validateUserInterfaceItem(item);
    // Reveal and Save As are decided here alone. Save needs pages and then also the base class's
    // consent, but does not wait for the task queue.
    if (item.action == "doRevealInFinder:") return !filePath().isEmpty();
    if (item.action == "saveDocumentAs:") return hasPagesAndIdleQueue();
    // Save too: a document without pages would be written as a file that
    // cannot be opened again.
    if (item.action == "saveDocument:") {
        const auto document = manager_->document();
        if (!document || document->pageCount() == 0) return false;
    }
    return platform::Document::validateUserInterfaceItem(item);
}

void SmartDocument::doRevealInFinder(QObject*) {
    // Checked again, since the action can be called without having been validated first.
    if (filePath().isEmpty()) return;
    platform::Workspace::revealInFileManager({filePath()});
}

}  // namespace vellumo
