#pragma once

namespace vellumokit {

// Posted through platform::NotificationCenter by a document manager (the
// notification's object is the manager), after the change and outside its
// lock, on the thread that made the change. Observe with the main queue's
// executor to receive them on the main thread.
//
// The pages changed: inserted, deleted, rotated, moved, or a page's content
// replaced.
inline constexpr const char* PDFDocumentContentChanged = "PDFDocumentContentChanged";
// The bytes the document would be written as changed (any page change, a
// metadata update, a commit).
inline constexpr const char* PDFDocumentBytesChanged = "PDFDocumentBytesChanged";

}  // namespace vellumokit
