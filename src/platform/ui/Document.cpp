/*
 * Carries a document through reading, saving and closing, and tracks whether it has unsaved
 * changes. A save goes from save() or saveAs() through saveToPath() to writeToPath(), and the path
 * and the edited state change after the file is written. The edited state comes from two sources,
 * a change counter and the clean mark of the undo stack, and refreshEdited() reports when their
 * combined result flips. Untitled numbers and the replaceable dialog functions are shared by the
 * whole process.
 */
#include "platform/ui/Document.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUndoStack>
#include <algorithm>
#include <set>

#include "platform/core/LocalizedString.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

namespace platform {
namespace {

// Numbers held by the untitled documents of the process.
std::set<int>& untitledNumbers() {
    static std::set<int> numbers;
    return numbers;
}

int takeUntitledNumber() {
    auto& numbers = untitledNumbers();
    // Takes the lowest free number: with 1 and 3 held it gives 2. The number stays taken until the
    // document gets a path or is destroyed.
    int number = 1;
    while (numbers.contains(number)) ++number;
    numbers.insert(number);
    return number;
}

Document::SavePanelFunction& savePanelSlot() {
    static Document::SavePanelFunction function;
    return function;
}

Document::CloseQuestionFunction& closeQuestionSlot() {
    static Document::CloseQuestionFunction function;
    return function;
}

Document::AlertFunction& alertSlot() {
    static Document::AlertFunction function;
    return function;
}

// The file a save replaces: a symbolic link's target, so that the link stays.
QString replacedFile(const QString& path) {
    QFileInfo info(path);
    // Follows a chain of links to its end. The limit of 40 ends the loop when links point at each
    // other in a circle.
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops) info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

std::optional<QString> defaultSavePanel(QWidget* parent, const QString& suggestedPath) {
    QFileDialog dialog(parent, lc(QStringLiteral("Save As")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(lc(QStringLiteral("PDF documents")) + QStringLiteral(" (*.pdf)"));
    // The dialog adds the suffix before it asks about replacing a file.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(QFileInfo(suggestedPath).absolutePath());
    dialog.selectFile(QFileInfo(suggestedPath).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    QString path = dialog.selectedFiles().constFirst();
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        // A dialog that ignored the suffix has not asked about this name.
        path += QStringLiteral(".pdf");
        if (QFileInfo::exists(path)) {
            const auto answer = QMessageBox::question(
                parent, QString(), lcc(QStringLiteral("“%1” already exists. Do you want to replace it?"), QFileInfo(path).fileName()),
                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
            if (answer != QMessageBox::Yes) return std::nullopt;
        }
    }
    return path;
}

Document::CloseAnswer defaultCloseQuestion(QWidget* parent, const QString& displayName) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(lcc(QStringLiteral("Do you want to save the changes made to the document “%1”?"), displayName));
    box.setInformativeText(lc(QStringLiteral("Your changes will be lost if you don't save them.")));
    QPushButton* save = box.addButton(lc(QStringLiteral("Save")), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(lc(QStringLiteral("Don't Save")), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(lc(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape and closing the box count as Cancel, so dismissing the question can't discard
    // changes.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return Document::CloseAnswer::save;
    if (box.clickedButton() == discard) return Document::CloseAnswer::dontSave;
    return Document::CloseAnswer::cancel;
}

void defaultAlert(QWidget* parent, const QString& message, const QString& information) {
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok, parent);
    box.setInformativeText(information);
    box.exec();
}

}  // namespace

Document::Document(QObject* parent) : QObject(parent), undoStack_(new QUndoStack(this)) {
    // Both signals are needed to hear of changes to the stack. They often come together, and
    // refreshEdited() drops the repeat.
    connect(undoStack_, &QUndoStack::cleanChanged, this, &Document::refreshEdited);
    connect(undoStack_, &QUndoStack::indexChanged, this, &Document::refreshEdited);
    addAction("undo:", [this](QObject*) { undoStack_->undo(); });
    addAction("redo:", [this](QObject*) { undoStack_->redo(); });
    // Goes through the virtual command rather than save() itself, so that an override in a
    // subclass takes effect for the action too.
    addAction("saveDocument:", [this](QObject* sender) { saveDocument(sender); });
    addAction("saveDocumentAs:", [this](QObject* sender) { saveDocumentAs(sender); });
}

Document::~Document() {
    // Frees the number, so the next untitled document can take it.
    if (untitledNumber_ != 0) untitledNumbers().erase(untitledNumber_);
    // The controllers may point back here while they go.
    for (const auto& controller : windowControllers_) {
        // The controllers are children of this object and are deleted later, by the QObject
        // destructor, when the Document part is already gone. Unlinking them here keeps them from
        // calling into it. An entry is null when its controller was deleted elsewhere.
        if (controller) controller->setDocument(nullptr);
    }
}

void Document::setFilePath(const QString& path) {
    // Made absolute before the comparison, so that a relative spelling of the present path changes
    // nothing and emits nothing.
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    if (absolute == filePath_) return;
    filePath_ = absolute;
    // A document that gets a file gives its untitled number back. If the path is emptied later,
    // displayName() takes a number anew, which may be a different one.
    if (!filePath_.isEmpty() && untitledNumber_ != 0) {
        untitledNumbers().erase(untitledNumber_);
        untitledNumber_ = 0;
    }
    emit displayNameChanged();
}

QString Document::displayName() const {
    if (!filePath_.isEmpty()) return QFileInfo(filePath_).fileName();
    // The number is taken on the first request for the name, not in the constructor, so documents
    // opened from a file don't use one up as long as they are not asked before they have a path.
    if (untitledNumber_ == 0) untitledNumber_ = takeUntitledNumber();
    if (untitledNumber_ == 1) return lc(QStringLiteral("Untitled"));
    return lcc(QStringLiteral("Untitled %1"), untitledNumber_);
}

// The counter may go below zero: a change counted, then a save, then that change undone gives -1.
// This is rightly edited, since the contents no longer match the file.
bool Document::isDocumentEdited() const { return changeCount_ != 0 || !undoStack_->isClean(); }

void Document::updateChangeCount(Change change) {
    switch (change) {
        case Change::done:
            ++changeCount_;
            break;
        case Change::undone:
            --changeCount_;
            break;
        case Change::cleared:
            // The counter goes to zero before setClean(), because setClean() may emit cleanChanged
            // and so run refreshEdited() at once, which must see both sources cleared. The call
            // after the switch covers a stack that was already clean and stays silent.
            changeCount_ = 0;
            undoStack_->setClean();
            break;
    }
    refreshEdited();
}

void Document::refreshEdited() {
    const bool edited = isDocumentEdited();
    if (edited == edited_) return;
    // Stored before the signal, so that a listener that causes another refresh doesn't set off the
    // same report again.
    edited_ = edited;
    emit editedChanged(edited);
}

void Document::addWindowController(WindowController* controller) {
    if (controller == nullptr) return;
    // A second entry for the same controller would survive removeWindowController(), which erases
    // one.
    if (std::find(windowControllers_.begin(), windowControllers_.end(), controller) != windowControllers_.end()) return;
    controller->setParent(this);
    windowControllers_.emplace_back(controller);
    controller->setDocument(this);
}

void Document::removeWindowController(WindowController* controller) {
    auto it = std::find(windowControllers_.begin(), windowControllers_.end(), controller);
    if (controller == nullptr || it == windowControllers_.end()) return;
    // Taken off the list before it is unlinked and hidden, so that a nested call for the same
    // controller finds nothing and returns.
    windowControllers_.erase(it);
    if (controller->document() == this) controller->setDocument(nullptr);
    if (controller->isWindowLoaded()) controller->window()->hide();
    // A controller that was given another parent in the meantime belongs to that parent and is not
    // deleted here.
    if (controller->parent() == this) controller->deleteLater();
}

std::vector<WindowController*> Document::windowControllers() const {
    std::vector<WindowController*> list;
    for (const auto& controller : windowControllers_) {
        if (controller) list.push_back(controller.data());
    }
    return list;
}

void Document::makeWindowControllers() { addWindowController(new WindowController); }

void Document::showWindows() {
    const auto controllers = windowControllers();
    // The last one shown comes to the front.
    for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) (*it)->showWindow(nullptr);
}

QWidget* Document::windowForSheet() const {
    for (WindowController* controller : windowControllers()) {
        // Takes the first controller in the order added whose window is loaded, and passes over
        // the others.
        if (controller->isWindowLoaded()) return controller->window();
    }
    return nullptr;
}

bool Document::readFromPath(const QString& path, QString* error) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString reason;
    const QFileInfo info(absolute);
    bool read = false;
    if (!info.exists()) {
        reason = lc(QStringLiteral("The file doesn't exist."));
    } else if (info.isDir()) {
        reason = lc(QStringLiteral("The file is a folder."));
    } else {
        read = readFromFile(absolute, &reason);
        if (!read && reason.isEmpty()) reason = lc(QStringLiteral("The file could not be read."));
    }
    if (!read) {
        if (error != nullptr) *error = reason;
        return false;
    }
    // Reached after a successful read. Changes that readFromFile() counted or pushed on the undo
    // stack while it filled the document are dropped below, so the document starts unedited.
    setFilePath(absolute);
    undoStack_->clear();
    changeCount_ = 0;
    undoStack_->setClean();
    refreshEdited();
    return true;
}

bool Document::writeToPath(const QString& path, QString* error) {
    auto fail = [error](const QString& reason) {
        if (error != nullptr) *error = reason;
        return false;
    };
    QString reason;
    // The bytes are made before the file is touched, so a document that can't deliver them leaves
    // the old file as it was.
    const std::optional<QByteArray> data = dataOfType(fileType(), &reason);
    if (!data) return fail(reason.isEmpty() ? lc(QStringLiteral("The document could not be written.")) : reason);

    const QString target = replacedFile(path);
    const QFileInfo existing(target);
    if (existing.exists()) {
        if (existing.isDir()) return fail(lc(QStringLiteral("A folder of that name is in the way.")));
        // A file without its owner's write permission is locked, also for
        // root, who could rename over it.
        if (!existing.isWritable() || !existing.permissions().testFlag(QFileDevice::WriteOwner)) {
            return fail(lc(QStringLiteral("The file is read-only.")));
        }
    }
    // QSaveFile writes to a temporary file and puts it in the target's place at commit(). Until
    // then a failure leaves the old contents intact.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    // The new file takes the old one's place, so the old permissions have to be carried over.
    if (existing.exists()) file.setPermissions(existing.permissions());
    if (file.write(*data) != data->size()) {
        // Read before cancelWriting(), so that the message is the one of the failed write.
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(message);
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

bool Document::saveToPath(const QString& path, QString* error) {
    if (!writeToPath(path, error)) return false;
    // Keeps the path as given, not the link's target that was written, so the document goes on
    // showing the link's name.
    setFilePath(path);
    changeCount_ = 0;
    undoStack_->setClean();
    refreshEdited();
    return true;
}

bool Document::save() {
    if (filePath_.isEmpty()) return saveAs();
    QString error;
    if (saveToPath(filePath_, &error)) return true;
    showAlert(windowForSheet(), lcc(QStringLiteral("The document “%1” could not be saved."), displayName()), error);
    return false;
}

bool Document::saveAs() {
    // The alert below names the chosen file, since after a failed save displayName() still gives
    // the old name.
    const std::optional<QString> chosen = runSavePanel(windowForSheet(), suggestedSavePath());
    if (!chosen || chosen->isEmpty()) return false;
    QString error;
    if (saveToPath(*chosen, &error)) return true;
    showAlert(windowForSheet(), lcc(QStringLiteral("The document “%1” could not be saved."), QFileInfo(*chosen).fileName()),
              error);
    return false;
}

void Document::saveDocument(QObject*) { save(); }

void Document::saveDocumentAs(QObject*) { saveAs(); }

QString Document::suggestedSavePath() const {
    if (!filePath_.isEmpty()) return filePath_;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    // Asking for the name may take an untitled number. The second untitled document is offered as
    // "Untitled 2.pdf" in English.
    return QDir(folder).filePath(displayName() + QStringLiteral(".pdf"));
}

bool Document::canClose() {
    if (!isDocumentEdited()) return true;
    switch (askToSave(windowForSheet(), displayName())) {
        case CloseAnswer::save:
            // The document may close just when the save succeeds. A failed save or a cancelled
            // save panel keeps it open, so no changes are lost.
            return save();
        case CloseAnswer::dontSave:
            return true;
        case CloseAnswer::cancel:
            return false;
    }
    return false;
}

bool Document::close() {
    if (!canClose()) return false;
    closeWithoutAsking();
    return true;
}

void Document::closeWithoutAsking() {
    emit willClose();
    // Walks the copy that windowControllers() returns, because each removal erases from the member
    // list.
    for (WindowController* controller : windowControllers()) removeWindowController(controller);
    DocumentController* documents = DocumentController::shared();
    // The controller deletes the document later, not during this call, so close() can still
    // return. A document it doesn't hold stays with its owner.
    if (documents->containsDocument(this)) documents->removeDocument(this);
}

// Returning false makes readFromPath() leave the path and the undo stack alone.
bool Document::readFromFile(const QString&, QString* error) {
    if (error != nullptr) *error = lc(QStringLiteral("The file could not be read."));
    return false;
}

std::optional<QByteArray> Document::dataOfType(const QString&, QString* error) {
    if (error != nullptr) *error = lc(QStringLiteral("The document could not be written."));
    return std::nullopt;
}

bool Document::validateUserInterfaceItem(const UserInterfaceItem& item) {
    // Undo and redo follow the undo stack; other items are enabled, including saving a document
    // without changes.
    if (item.action == "undo:") return undoStack_->canUndo();
    if (item.action == "redo:") return undoStack_->canRedo();
    return true;
}

// The function is kept for the process, not for one document, so it answers for all of them until
// it is replaced.
void Document::setSavePanelFunction(SavePanelFunction function) { savePanelSlot() = std::move(function); }

void Document::setCloseQuestionFunction(CloseQuestionFunction function) { closeQuestionSlot() = std::move(function); }

void Document::setAlertFunction(AlertFunction function) { alertSlot() = std::move(function); }

std::optional<QString> Document::runSavePanel(QWidget* parent, const QString& suggestedPath) {
    // Copies: the function may replace itself.
    if (auto function = savePanelSlot()) return function(parent, suggestedPath);
    return defaultSavePanel(parent, suggestedPath);
}

Document::CloseAnswer Document::askToSave(QWidget* parent, const QString& displayName) {
    if (auto function = closeQuestionSlot()) return function(parent, displayName);
    return defaultCloseQuestion(parent, displayName);
}

void Document::showAlert(QWidget* parent, const QString& message, const QString& information) {
    // A function that was set replaces the default box completely; the two are not shown together.
    if (auto function = alertSlot()) return function(parent, message, information);
    defaultAlert(parent, message, information);
}

}  // namespace platform
