/*
 * Drives SmartDocument against real files in a temporary folder, with the save panel, the alert
 * and the close question replaced by recorded answers, so that opening, saving and closing run
 * without a user. Edits go through the document's manager, and the tests that save or close an
 * edited document first wait in the event loop until it counts as edited. Results are judged from
 * disk: the file is reopened, compared byte for byte or handed to qpdf or pdfinfo. The
 * replacements are set on platform::Document itself, not on one document, so a Dialogs object has
 * to outlive the calls it answers.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUndoStack>

#include "app/document/SmartDocument.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/PdfFixtures.h"

namespace {

using testsupport::spinUntil;
using vellumo::SmartDocument;

// Counts the writes that reach the manager.
class CountingDocument : public SmartDocument {
public:
    // Counts before it passes the call on: a save dropped earlier leaves the number alone, while
    // one that fails in the base class still counts.
    std::optional<QByteArray> dataOfType(const QString& type, QString* error) override {
        ++writes;
        return SmartDocument::dataOfType(type, error);
    }
    int writes = 0;
};

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure. The file is closed when the function returns, so the bytes are
// there for the next reader or program.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Exit code 0 is required, and qpdf ends with 3 when it has only warnings, so a file that qpdf
// merely repairs in passing fails here too.
bool qpdfChecks(const QString& path) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    return qpdf.waitForFinished(30000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

// Answers the document's panels and alerts, and records them.
struct Dialogs {
    // The three functions hold this object's address, so it must stay in place while they are set.
    Dialogs() {
        platform::Document::setSavePanelFunction([this](QWidget*, const QString&) -> std::optional<QString> {
            ++panels;
            return savePath;
        });
        platform::Document::setAlertFunction([this](QWidget*, const QString& message, const QString&) {
            alerts << message;
        });
        platform::Document::setCloseQuestionFunction([this](QWidget*, const QString&) {
            ++questions;
            return answer;
        });
    }
    // Takes the functions out again; left in, they would write into a destroyed object at the next
    // save or close.
    ~Dialogs() {
        platform::Document::setSavePanelFunction(nullptr);
        platform::Document::setAlertFunction(nullptr);
        platform::Document::setCloseQuestionFunction(nullptr);
    }
    // Stays without a value until a test names a path, and the panel then returns no choice.
    std::optional<QString> savePath;
    // Starts as cancel, so a question that a test did not expect cannot discard or write anything.
    platform::Document::CloseAnswer answer = platform::Document::CloseAnswer::cancel;
    int panels = 0;
    int questions = 0;
    QStringList alerts;
};

// Tests declare it first, so the folder is removed only after the documents that use its files are
// gone.
struct Files {
    Files() { EXPECT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Called again with the same name it replaces the file, which lets each case of a loop start
    // from fresh bytes.
    QString pdf(const QString& name, int pages) const {
        const QString file = path(name);
        EXPECT_TRUE(writeAll(file, testsupport::makeNumberedPdf(pages)));
        return file;
    }
    QTemporaryDir dir;
};

// Asks the responder about a throwaway action, so only the action's name and the document's state
// decide the answer.
bool validates(platform::Responder& responder, const char* action) {
    QAction item;
    return responder.validateUserInterfaceItem({action, &item});
}

TEST(SmartDocument, SavesThatComeTooFastAreDropped) {
    struct Case {
        std::vector<double> times;
        int writes;
    };
    // The gap is measured from the last save that got through, not from the last attempt: with 0,
    // 0.2 and 0.4 the second is dropped, and the third, 0.4 after the first, is written. A gap of
    // 0.3 is enough and 0.29 is not. A first save passes whatever the clock says, even below zero.
    const Case cases[] = {{{0, 0.1}, 1}, {{0, 0.3}, 2}, {{0, 0.2, 0.4}, 2}, {{-1e6}, 1}, {{5e9, 5e9 + 0.29}, 1}};
    Files files;
    Dialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times.size());
        // A new document for each case, so neither the count nor the time of the last save carries
        // over.
        CountingDocument document;
        const QString path = files.pdf(QStringLiteral("throttle.pdf"), 2);
        ASSERT_TRUE(document.readFromPath(path, nullptr));
        double now = 0;
        // The clock reads the variable by reference; moving time on is an assignment and needs no
        // waiting.
        document.setClock([&now] { return now; });
        for (double time : c.times) {
            now = time;
            document.saveDocument(nullptr);
        }
        EXPECT_EQ(document.writes, c.writes);
    }
    EXPECT_TRUE(dialogs.alerts.isEmpty());
}

TEST(SmartDocument, SaveAsNeedsPagesAndAnIdleQueue) {
    Files files;
    // No controller: no window controllers made.
    SmartDocument bare;
    ASSERT_TRUE(bare.readFromPath(files.pdf(QStringLiteral("a.pdf"), 2), nullptr));
    EXPECT_FALSE(validates(bare, "saveDocumentAs:"));

    SmartDocument empty;
    empty.makeWindowControllers();
    EXPECT_FALSE(validates(empty, "saveDocumentAs:")) << "0 pages";
    EXPECT_FALSE(validates(empty, "saveDocument:")) << "0 pages cannot be saved either";

    SmartDocument busy;
    ASSERT_TRUE(busy.readFromPath(files.pdf(QStringLiteral("b.pdf"), 2), nullptr));
    busy.makeWindowControllers();
    ASSERT_NE(busy.viewController(), nullptr);
    testsupport::Gate gate;
    // The task stays in the queue until the gate opens, which makes the busy state certain instead
    // of a matter of timing. Plain save stays available meanwhile.
    busy.viewController()->addTask(QStringLiteral("Hold"), [&gate](vellumo::TaskOperation&) { gate.wait(); });
    EXPECT_FALSE(validates(busy, "saveDocumentAs:")) << "a task is queued";
    EXPECT_TRUE(validates(busy, "saveDocument:"));
    // Has to come before the wait, which would otherwise never end. The wait in turn must come
    // before the end of the test: the gate is declared after the document and dies first, while
    // the task still refers to it.
    gate.open();
    busy.viewController()->tasks().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(validates(busy, "saveDocumentAs:")) << "pages, idle";
}

TEST(SmartDocument, RevealIsForSavedDocumentsAndTheProducerNamesTheVersion) {
    Files files;
    Dialogs dialogs;
    SmartDocument document;
    document.makeWindowControllers();
    EXPECT_FALSE(validates(document, "doRevealInFinder:"));
    // A document without pages cannot be saved, so it gets one before the first save, which takes
    // its path from the panel.
    document.manager()->insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1)), 0);
    dialogs.savePath = files.path(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(document.save());
    EXPECT_TRUE(validates(document, "doRevealInFinder:"));

    EXPECT_EQ(SmartDocument::producerFor("2.3"), "Vellumo.app 2.3");
    EXPECT_EQ(SmartDocument::producerFor(""), "Vellumo.app ");
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {*dialogs.savePath});
    ASSERT_TRUE(info.waitForFinished(30000));
    // Checked only up to the blank, because the version after it depends on the build.
    EXPECT_TRUE(info.readAllStandardOutput().contains("Vellumo.app "));
}

TEST(SmartDocument, TheViewControllerIsTheFirstWindowControllersContent) {
    SmartDocument document;
    EXPECT_EQ(document.viewController(), nullptr);
    document.makeWindowControllers();
    ASSERT_EQ(document.windowControllers().size(), 1u);
    vellumo::MainViewController* controller = document.viewController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->representedObject(), &document);
    EXPECT_EQ(controller->pasteboardHelper().delegate(), controller);
    // Once the window controller is gone the lookup gives null again, so callers must not expect a
    // view controller for the whole life of a document.
    document.removeWindowController(document.windowControllers().front());
    EXPECT_EQ(document.viewController(), nullptr);
}

TEST(SmartDocument, SaveAndSaveAsWriteTheDocumentThatReopensWithItsPagesAndMetas) {
    Files files;
    Dialogs dialogs;
    SmartDocument document;
    ASSERT_TRUE(document.readFromPath(files.pdf(QStringLiteral("in.pdf"), 4), nullptr));
    document.makeWindowControllers();
    auto& manager = *document.manager();
    // The last of four pages goes to the front, so the rotation of index 1 below meets the page
    // that was first.
    manager.move({3}, 0);
    manager.rotate(1, false);
    // Taken after both edits, so the ids stand in the new order that the reopened file has to
    // show.
    const auto metas = manager.pageMetas();
    ASSERT_TRUE(spinUntil([&] { return document.isDocumentEdited(); }));

    dialogs.savePath = files.path(QStringLiteral("out.pdf"));
    document.saveDocumentAs(nullptr);
    ASSERT_TRUE(dialogs.alerts.isEmpty()) << dialogs.alerts.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(document.filePath(), *dialogs.savePath);
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_TRUE(qpdfChecks(*dialogs.savePath));

    SmartDocument reopened;
    ASSERT_TRUE(reopened.readFromPath(*dialogs.savePath, nullptr));
    const auto again = reopened.manager()->pageMetas();
    ASSERT_EQ(again.size(), metas.size());
    // Equal ids show that they are stored in the file and not made anew on opening.
    for (size_t i = 0; i < metas.size(); ++i) EXPECT_EQ(again[i].id, metas[i].id) << i;
    EXPECT_EQ(reopened.manager()->document()->page(1)->rotation(), 90);

    // Save writes over the same file.
    manager.deletePage(0);
    document.saveDocument(nullptr);
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    SmartDocument third;
    ASSERT_TRUE(third.readFromPath(*dialogs.savePath, nullptr));
    // Four pages less the deleted one.
    EXPECT_EQ(third.manager()->document()->pageCount(), 3);
}

TEST(SmartDocument, BadFilesOpenNoWindowAndFailedSavesLeaveTheFileAsItWas) {
    Files files;
    Dialogs dialogs;
    auto* controller = platform::DocumentController::shared();
    // The controller is shared and outlives the test, which is why the factory is taken out at the
    // end.
    controller->setDocumentFactory([] { return std::make_unique<SmartDocument>(); });

    QByteArray damaged = testsupport::makeNumberedPdf(2);
    // A third of the bytes leaves the header but cuts off the end, where a PDF keeps its trailer.
    damaged.truncate(damaged.size() / 3);
    // Encrypted with a user password, and a PDF without pages, made by qpdf.
    const QString plain = files.pdf(QStringLiteral("plain.pdf"), 1);
    const QString locked = files.path(QStringLiteral("locked.made"));
    const QString pageless = files.path(QStringLiteral("pageless.made"));
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                        QStringLiteral("256"), QStringLiteral("--"), plain, locked});
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--empty"), pageless});
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    const std::pair<const char*, QByteArray> bad[] = {{"damaged.pdf", damaged},
                                                      {"text.pdf", QByteArray("just some text\n")},
                                                      {"empty.pdf", QByteArray()},
                                                      {"encrypted.pdf", readAll(locked)},
                                                      {"pageless.pdf", readAll(pageless)}};
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        const QString path = files.path(QString::fromLatin1(name));
        ASSERT_TRUE(writeAll(path, bytes));
        dialogs.alerts.clear();
        EXPECT_EQ(controller->openDocument(path, true), nullptr);
        // One alert for each file, and it has to name the file.
        ASSERT_EQ(dialogs.alerts.size(), 1);
        EXPECT_TRUE(dialogs.alerts.front().contains(QString::fromLatin1(name)));
        EXPECT_EQ(readAll(path), bytes);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(qobject_cast<platform::Window*>(top) != nullptr && top->isVisible());
        }
    }

    // A document whose last page went cannot be written; one in a folder
    // that cannot exist cannot be saved: the file stays, the document edited.
    SmartDocument document;
    const QString path = files.pdf(QStringLiteral("keep.pdf"), 1);
    const QByteArray before = readAll(path);
    ASSERT_TRUE(document.readFromPath(path, nullptr));
    document.makeWindowControllers();
    // The only page goes, which leaves nothing that could be written.
    document.manager()->deletePage(0);
    ASSERT_TRUE(spinUntil([&] { return document.isDocumentEdited(); }));
    dialogs.alerts.clear();
    EXPECT_FALSE(document.save());
    EXPECT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(document.isDocumentEdited());

    // With two pages back the document can be written again, so the next failure comes from the
    // path alone.
    document.manager()->insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(2)), 0);
    // keep.pdf is a file, so no folder of that name can be made and nothing can be written inside
    // it.
    dialogs.savePath = files.path(QStringLiteral("keep.pdf/inside.pdf"));
    dialogs.alerts.clear();
    document.saveDocumentAs(nullptr);
    EXPECT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(document.isDocumentEdited());
    controller->setDocumentFactory(nullptr);
}

TEST(SmartDocument, ClosingAnEditedDocumentAsksAlsoAfterChangesThatCannotBeUndone) {
    Files files;
    Dialogs dialogs;
    struct Case {
        const char* change;
        platform::Document::CloseAnswer answer;
        bool closes;
        bool written;
    };
    using Answer = platform::Document::CloseAnswer;
    // A rotation can be undone and recognised text cannot; both must lead to the question. Cancel
    // keeps the document open, dontSave closes it with the file untouched, and save closes it
    // after writing.
    const Case cases[] = {{"rotation", Answer::cancel, false, false},  {"rotation", Answer::dontSave, true, false},
                          {"rotation", Answer::save, true, true},      {"text", Answer::cancel, false, false},
                          {"text", Answer::save, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " " + std::to_string(int(c.answer)));
        SmartDocument document;
        const QString path = files.pdf(QStringLiteral("close.pdf"), 2);
        const QByteArray before = readAll(path);
        ASSERT_TRUE(document.readFromPath(path, nullptr));
        document.makeWindowControllers();
        // Lets events left over from opening run first, so that an edited mark seen later comes
        // from the change.
        testsupport::spinFor(std::chrono::milliseconds(20));
        ASSERT_FALSE(document.isDocumentEdited());
        auto& manager = *document.manager();
        if (std::string_view(c.change) == "rotation") {
            manager.rotate(0, true);
        } else {
            auto meta = *manager.meta(std::int64_t{0});
            vellumokit::SmartFoundPage found;
            found.text = "recognised";
            meta.foundPage = found;
            ASSERT_TRUE(manager.updateMeta(meta, true));
            // The undo stack knows nothing of this change, so the edited state must not be derived
            // from the stack alone.
            EXPECT_TRUE(document.undoManager()->isClean()) << "not undoable";
        }
        ASSERT_TRUE(spinUntil([&] { return document.isDocumentEdited(); }));
        dialogs.questions = 0;
        dialogs.answer = c.answer;
        EXPECT_EQ(document.canClose(), c.closes);
        EXPECT_EQ(dialogs.questions, 1);
        EXPECT_EQ(readAll(path) != before, c.written);
    }
}

}  // namespace
