#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/Responder.h"

class QUndoStack;
class QWidget;

namespace platform {

class WindowController;

// A document: its file, its undo stack, its edited state and its windows.
// Subclasses read and write the contents (readFromFile, dataOfType) and make
// their windows (makeWindowControllers); the document saves through
// QSaveFile, asks before an edited document closes and shows our alerts.
// Answers "saveDocument:", "saveDocumentAs:", "undo:" and "redo:".
// Main thread only.
class Document : public QObject, public Responder {
    Q_OBJECT
public:
    enum class CloseAnswer { save, dontSave, cancel };
    enum class Change { done, undone, cleared };

    // Where to save: the chosen path, or none when cancelled. The suggested
    // path is the document's own file, or its display name with ".pdf" in the
    // documents folder.
    using SavePanelFunction = std::function<std::optional<QString>(QWidget* parent, const QString& suggestedPath)>;
    // Whether to save an edited document before it closes.
    using CloseQuestionFunction = std::function<CloseAnswer(QWidget* parent, const QString& displayName)>;
    // Shows an error: the message and the reason below it.
    using AlertFunction = std::function<void(QWidget* parent, const QString& message, const QString& information)>;

    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // Absolute, or empty while the document is untitled.
    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path);
    // "Untitled", "Untitled 2" ... while untitled (each untitled document of
    // the process keeps the lowest number free when first asked, until it is
    // saved), then the file's name.
    QString displayName() const;
    // The type that dataOfType() is asked for; the base writes PDF.
    virtual QString fileType() const { return QStringLiteral("application/pdf"); }

    QUndoStack* undoManager() const { return undoStack_; }
    // Edited while the undo stack is not at its clean state or a change was
    // counted (for changes that are not undoable); a save or read clears it.
    bool isDocumentEdited() const;
    void setEdited(bool edited) { updateChangeCount(edited ? Change::done : Change::cleared); }
    void updateChangeCount(Change change);

    // Window controllers: the document owns those added (until removed).
    void addWindowController(WindowController* controller);
    // Unlinks the controller and deletes it at the next turn of the event
    // loop (it may be closing its window right now).
    void removeWindowController(WindowController* controller);
    std::vector<WindowController*> windowControllers() const;
    // Makes the document's windows; the base adds one plain WindowController.
    virtual void makeWindowControllers();
    // Shows every window, the first one in front.
    void showWindows();
    // The window that alerts and panels belong to, or null.
    QWidget* windowForSheet() const;

    // Reads the file into the document. On success the document takes the
    // path, its undo stack is emptied and it is no longer edited; on failure
    // it is unchanged and `error` says why.
    bool readFromPath(const QString& path, QString* error);
    // Writes the document's data of fileType() to `path`, completely or not
    // at all; the document's own state is unchanged.
    bool writeToPath(const QString& path, QString* error);
    // Writes and, on success, takes the path and is no longer edited.
    bool saveToPath(const QString& path, QString* error);

    // Saves to the document's file, asking where first while untitled; a
    // failure shows the save alert. False when it failed or was cancelled.
    bool save();
    // Asks where and saves there.
    bool saveAs();

    // Commands. saveDocument() is virtual so that a subclass can hold back
    // saves that come too fast.
    virtual void saveDocument(QObject* sender);
    virtual void saveDocumentAs(QObject* sender);

    // For an edited document asks whether to save it (Save saves first);
    // true when the document may close.
    virtual bool canClose();
    // Closes the document when canClose() allows; false when it stays.
    bool close();
    // Closes the windows and, when the document controller holds the
    // document, removes it from there (it is deleted at the next turn of the
    // event loop).
    void closeWithoutAsking();

    // Reads the document from the file. Called by readFromPath() with the
    // absolute path of an existing file; returns false and sets `error` (a
    // sentence for users) when the file cannot be read. The base reads
    // nothing and refuses.
    virtual bool readFromFile(const QString& path, QString* error);
    // The bytes to store for the given type (fileType()); none, with `error`
    // set (a sentence for users), when the document cannot be written now.
    // Called on the main thread at every save. The base has no data.
    virtual std::optional<QByteArray> dataOfType(const QString& type, QString* error);

    bool validateUserInterfaceItem(const UserInterfaceItem& item) override;

    // The panels and alerts, replaceable (tests answer them); null restores
    // the default dialogs.
    static void setSavePanelFunction(SavePanelFunction function);
    static void setCloseQuestionFunction(CloseQuestionFunction function);
    static void setAlertFunction(AlertFunction function);
    static std::optional<QString> runSavePanel(QWidget* parent, const QString& suggestedPath);
    static CloseAnswer askToSave(QWidget* parent, const QString& displayName);
    static void showAlert(QWidget* parent, const QString& message, const QString& information);

signals:
    void displayNameChanged();
    void editedChanged(bool edited);
    // Emitted by closeWithoutAsking() before the windows go.
    void willClose();

private:
    void refreshEdited();
    QString suggestedSavePath() const;

    QString filePath_;
    QUndoStack* undoStack_;
    int changeCount_ = 0;
    bool edited_ = false;
    mutable int untitledNumber_ = 0;  // 0: none taken yet
    std::vector<QPointer<WindowController>> windowControllers_;
};

}  // namespace platform
