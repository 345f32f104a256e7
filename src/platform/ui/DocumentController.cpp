/*
 * Owns the open documents of the process and opens, finds and closes them. Opening by path first
 * looks for a document that already has the file; otherwise it makes one through the factory,
 * reads the file and adds the document to the list after the read succeeded. Windows are made
 * last, when the document can already be found in the list. A document leaves through
 * removeDocument(), which its own close() calls.
 */
#include "platform/ui/DocumentController.h"

#include <QApplication>
#include <QFileInfo>
#include <algorithm>

#include "platform/core/LocalizedString.h"
#include "platform/ui/Document.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

// The same file by any path: the link's target, "..", and so on.
QString fileIdentity(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the file doesn't exist, for instance after it was deleted
    // while open. The absolute path then stands in.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

DocumentController* DocumentController::shared() {
    // Made on first use and kept for the process, like the application.
    static DocumentController* controller = new DocumentController;
    return controller;
}

std::vector<Document*> DocumentController::documents() const {
    std::vector<Document*> list;
    list.reserve(documents_.size());
    for (const auto& document : documents_) list.push_back(document.get());
    return list;
}

bool DocumentController::containsDocument(const Document* document) const {
    return std::any_of(documents_.begin(), documents_.end(),
                       [document](const auto& held) { return held.get() == document; });
}

Document* DocumentController::currentDocument() const {
    auto* window = qobject_cast<Window*>(QApplication::activeWindow());
    if (window == nullptr) return nullptr;
    const Responder* shown = window->document();
    for (const auto& document : documents_) {
        // Document has two bases, so its address as a Responder may differ from its address as a
        // Document. Both sides are compared as Responders.
        if (static_cast<const Responder*>(document.get()) == shown) return document.get();
    }
    return nullptr;
}

Document* DocumentController::documentForPath(const QString& path) const {
    const QString wanted = fileIdentity(path);
    for (const auto& document : documents_) {
        // Untitled documents are skipped, as their empty path names no file.
        if (!document->filePath().isEmpty() && fileIdentity(document->filePath()) == wanted) return document.get();
    }
    return nullptr;
}

bool DocumentController::hasEditedDocuments() const {
    return std::any_of(documents_.begin(), documents_.end(),
                       [](const auto& document) { return document->isDocumentEdited(); });
}

std::unique_ptr<Document> DocumentController::makeDocument() {
    std::unique_ptr<Document> document = factory_ ? factory_() : nullptr;
    // Without a factory, or when it returns null, a plain Document is made.
    return document ? std::move(document) : std::make_unique<Document>();
}

Document* DocumentController::openUntitledDocument(bool display) {
    Document* document = addDocument(makeDocument());
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

Document* DocumentController::openDocument(const QString& path, bool display, QString* error) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (Document* open = documentForPath(absolute)) {
        if (display) {
            // A document opened earlier without display has no windows yet. The file is not read
            // again, so unsaved changes stay.
            if (open->windowControllers().empty()) open->makeWindowControllers();
            open->showWindows();
        }
        return open;
    }
    std::unique_ptr<Document> document = makeDocument();
    QString reason;
    if (!document->readFromPath(absolute, &reason)) {
        if (error != nullptr) *error = reason;
        // The alert appears even when the caller takes the reason through error. The document that
        // failed to read is destroyed on return and was not announced.
        Document::showAlert(qobject_cast<QWidget*>(QApplication::activeWindow()),
                            lcc(QStringLiteral("The document “%1” could not be opened."), QFileInfo(absolute).fileName()),
                            reason);
        return nullptr;
    }
    Document* opened = addDocument(std::move(document));
    if (display) {
        opened->makeWindowControllers();
        opened->showWindows();
    }
    return opened;
}

Document* DocumentController::addDocument(std::unique_ptr<Document> document) {
    if (!document) return nullptr;
    Document* added = document.get();
    if (containsDocument(added)) {
        // The list already owns this object. Letting the argument delete it would leave a dangling
        // entry.
        document.release();  // already ours
        return added;
    }
    documents_.push_back(std::move(document));
    emit documentAdded(added);
    return added;
}

void DocumentController::removeDocument(Document* document) {
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [document](const auto& held) { return held.get() == document; });
    if (it == documents_.end()) return;
    // Moved out first, because erasing the entry would otherwise delete the document at once.
    // Listeners then find it gone from the list but still alive.
    std::unique_ptr<Document> removed = std::move(*it);
    documents_.erase(it);
    emit documentRemoved(document);
    // Deletion waits for the event loop, since the call may come from the document's own
    // closeWithoutAsking().
    removed.release()->deleteLater();
}

bool DocumentController::closeAllDocuments() {
    // A copy: each close changes the list.
    for (Document* document : documents()) {
        // The list is checked first because closing one document may remove others, and the check
        // compares pointers without using the object. A refusal stops the loop, and documents
        // closed before it stay closed.
        if (containsDocument(document) && !document->close()) return false;
    }
    return true;
}

}  // namespace platform
