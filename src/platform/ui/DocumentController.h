#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Document;

// The process's open documents: makes them through the application's
// factory, opens each file once, and closes them all for quitting. Owns the
// documents. Main thread only.
class DocumentController : public QObject {
    Q_OBJECT
public:
    using DocumentFactory = std::function<std::unique_ptr<Document>()>;

    static DocumentController* shared();

    // Makes the documents that open; without one a plain Document is made.
    void setDocumentFactory(DocumentFactory factory) { factory_ = std::move(factory); }

    std::vector<Document*> documents() const;
    bool containsDocument(const Document* document) const;
    // The document of the active window, or null.
    Document* currentDocument() const;
    // The open document of that file (the same file by another path too).
    Document* documentForPath(const QString& path) const;
    bool hasEditedDocuments() const;

    // A new untitled document; with `display` its windows are made and shown.
    Document* openUntitledDocument(bool display);
    // The document of the file, read now, or the one already open (its
    // windows brought to the front when displayed). On failure the open alert
    // is shown, no window is made, `error` says why and the result is null.
    Document* openDocument(const QString& path, bool display, QString* error = nullptr);

    // Takes a document made elsewhere.
    Document* addDocument(std::unique_ptr<Document> document);
    // Forgets the document and deletes it at the next turn of the event loop
    // (it may be in one of its own commands).
    void removeDocument(Document* document);
    // Closes every document in turn, asking about each edited one; a Cancel
    // (or a failed save) stops there. True when all have closed.
    bool closeAllDocuments();

signals:
    void documentAdded(platform::Document* document);
    void documentRemoved(platform::Document* document);

private:
    DocumentController() = default;
    std::unique_ptr<Document> makeDocument();

    DocumentFactory factory_;
    std::vector<std::unique_ptr<Document>> documents_;
};

}  // namespace platform
