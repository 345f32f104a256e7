#pragma once

namespace vellumokit {

class ZedodAZADocumentManagerDelegate {
public:
    virtual ~ZedodAZADocumentManagerDelegate() = default;
    // On the main thread, after the set of pages changed (read, insert,
    // delete, rotate, move, undo and redo of these, content replaced).
    virtual void managerDidChangeDocument() = 0;
};

}  // namespace vellumokit
