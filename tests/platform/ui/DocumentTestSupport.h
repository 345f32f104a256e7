/*
 * Gives document tests an in-memory document type and a fixture that replaces the dialogs with
 * scripted answers. A test fills the answer queues, drives documents made by the shared
 * controller's factory, then compares the recorded questions and alerts with files in a temporary
 * folder. The dialog functions and the controller are shared by the whole process, so the fixture
 * installs its own before each test and takes them out afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QUndoCommand>
#include <QUndoStack>
#include <deque>
#include <optional>
#include <vector>

#include "platform/ui/Document.h"
#include "platform/ui/DocumentController.h"

namespace documenttest {

// A document whose contents are plain bytes; a file that starts with
// "broken" cannot be read, and `refuseToWrite` makes every save fail.
class BytesDocument : public platform::Document {
public:
    QByteArray contents = "%PDF-1.4 new";
    bool refuseToWrite = false;
    // Counts attempts, so a read that fails to open or is rejected is included.
    int reads = 0;

    bool readFromFile(const QString& path, QString* error) override {
        ++reads;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return false;
        }
        // The bytes go to a local first: contents changes after the check has passed, so a failed
        // read leaves the earlier contents in place.
        const QByteArray bytes = file.readAll();
        if (bytes.startsWith("broken")) {
            *error = "Not a PDF.";
            return false;
        }
        contents = bytes;
        return true;
    }
    std::optional<QByteArray> dataOfType(const QString& type, QString* error) override {
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(type, "application/pdf");
        if (refuseToWrite) {
            *error = "No pages.";
            return std::nullopt;
        }
        return contents;
    }
};

// An undoable change of the contents.
class SetContents : public QUndoCommand {
public:
    // Takes the old value from the document at construction, so create the command directly before
    // pushing it; an edit in between would be lost on undo.
    SetContents(BytesDocument* document, QByteArray contents)
        : document_(document), new_(std::move(contents)), old_(document->contents) {}
    void redo() override { document_->contents = new_; }
    void undo() override { document_->contents = old_; }

private:
    // Not owned; the document has to outlive the command.
    BytesDocument* document_;
    QByteArray new_, old_;
};

// QUndoStack::push() takes ownership and calls redo() at once, so the contents have already
// changed when this returns.
inline void edit(BytesDocument& document, const QByteArray& contents) {
    document.undoManager()->push(new SetContents(&document, contents));
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A marker instead of an empty array keeps a missing file apart from an empty one in
    // comparisons.
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT leaves this helper but not the calling test, which carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Deletes what deleteLater() left for the next turn of the event loop.
inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Answers the panels and alerts of the documents and records what they
// were asked; restores the default dialogs afterwards.
class DocumentTest : public ::testing::Test {
protected:
    struct Alert {
        QString message, information;
    };

    std::deque<QString> panelAnswers;  // none left or empty: cancelled
    std::vector<QString> panelSuggestions;
    std::deque<platform::Document::CloseAnswer> closeAnswers;  // empty: cancel
    std::vector<QString> closeQuestions;
    std::vector<Alert> alerts;
    QTemporaryDir folder;

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        clearDocuments();
        // With the answers {"/x.pdf", ""} the first request returns /x.pdf, the second is
        // cancelled by the empty string and the third by the exhausted queue.
        platform::Document::setSavePanelFunction([this](QWidget*, const QString& suggested) -> std::optional<QString> {
            panelSuggestions.push_back(suggested);
            if (panelAnswers.empty()) return std::nullopt;
            const QString answer = panelAnswers.front();
            panelAnswers.pop_front();
            if (answer.isEmpty()) return std::nullopt;
            return answer;
        });
        platform::Document::setCloseQuestionFunction([this](QWidget*, const QString& name) {
            closeQuestions.push_back(name);
            if (closeAnswers.empty()) return platform::Document::CloseAnswer::cancel;
            auto answer = closeAnswers.front();
            closeAnswers.pop_front();
            return answer;
        });
        platform::Document::setAlertFunction([this](QWidget*, const QString& message, const QString& information) {
            alerts.push_back({message, information});
        });
        platform::DocumentController::shared()->setDocumentFactory([] { return std::make_unique<BytesDocument>(); });
    }

    void TearDown() override {
        // Documents go first, while the scripted answers are still installed. The functions
        // capture this fixture, so they must be reset before it is destroyed.
        clearDocuments();
        platform::Document::setSavePanelFunction(nullptr);
        platform::Document::setCloseQuestionFunction(nullptr);
        platform::Document::setAlertFunction(nullptr);
        platform::DocumentController::shared()->setDocumentFactory(nullptr);
    }

    static void clearDocuments() {
        auto* controller = platform::DocumentController::shared();
        for (platform::Document* document : controller->documents()) controller->removeDocument(document);
        // Without a running event loop, objects given to deleteLater() would stay alive into the
        // next test.
        flushDeletes();
    }
};

}  // namespace documenttest
