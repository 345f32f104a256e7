// The support form: opened after a reported problem (hint, log files), and
// after a failed send (its error row).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "Scenes.h"
#include "app/libs/support/SupportAttachment.h"
#include "app/libs/support/SupportFormOpener.h"
#include "app/libs/support/SupportFormPresenter.h"
#include "app/libs/support/SupportFormView.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/UserDefaults.h"

namespace screenshots {
namespace {

// Brings up the support form in two states and returns its window. Each scene opens the form
// through the shared opener, and the window is then fetched from the opener's presenter, placed
// and given time to draw. The first scene prepares a log file and a stored name and address before
// opening; the second fills the open form with a message and attachments and presses its Send
// button.
vellumo::SupportFormView* formIn(QWidget* window) {
    return window ? window->findChild<vellumo::SupportFormView*>() : nullptr;
}

QWidget* shownForm() {
    QWidget* window = vellumo::SupportFormOpener::presenter().window();
    if (window == nullptr) return nullptr;
    window->move(60, 40);
    window->raise();
    window->activateWindow();
    waitFor(800);
    return window;
}

QWidget* showFormAfterProblem() {
    // A previous run's log beside the current one, as after a real problem.
    auto& log = keshkit::KeshLog::sharedObject();
    log.info("Vellumo app started");
    // Writes out the buffered line, so that the current log is on disk before its neighbour is
    // made.
    log.flush();
    if (const auto current = log.pathOfCurrentLogFile()) {
        // Only the last extension is replaced: a current log "app.log" gets "app.previous.log"
        // beside it. The temporary stream closes at the end of the statement, so the file is
        // complete before the form opens.
        std::ofstream(current->parent_path() / (current->stem().string() + ".previous.log")) << "the run before\n";
    }
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stored before the form is opened, so that the values are there when it is built.
    defaults.setString(vellumo::SupportFormView::kEmailKey, "ann.example@example.org");
    defaults.setString(vellumo::SupportFormView::kNameKey, "Ann Example");
    vellumo::SupportFormOpener::openFormAfterCrash(vellumo::SupportFormOpener::supportFormMetadata(""));
    return shownForm();
}

QWidget* showFormWithError() {
    vellumo::SupportFormOpener::openPlainForm(vellumo::SupportFormOpener::supportFormMetadata(""));
    QWidget* window = shownForm();
    vellumo::SupportFormView* form = formIn(window);
    // Also covers a missing window, as formIn() passes null through.
    if (form == nullptr) return nullptr;
    form->findChild<QPlainTextEdit*>(QStringLiteral("messageEditor"))
        ->setPlainText(QStringLiteral("The squeezed file is larger than the original.\nSteps: open, squeeze, save."));
    // Only names and sizes matter here, so the contents are filler: 734,003, 182,554 and 2,300
    // bytes. The long name tests how a row copes with too little width.
    form->appendAttachments({vellumo::SupportAttachment(QStringLiteral("Scanned contract with a rather long name, "
                                                                       "page 1 of 12.pdf"),
                                                        QByteArray(734'003, 'x')),
                             vellumo::SupportAttachment(QStringLiteral("screenshot.png"), QByteArray(182'554, 'x')),
                             vellumo::SupportAttachment(QStringLiteral("settings.json"), QByteArray(2'300, 'x'))});
    // This build has no support inbox, so Send fails at once.
    form->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    // click() runs the button's handlers before returning; this pause lets the error row be laid
    // out and painted.
    waitFor(500);
    return window;
}

// Registered first, so in a full run its stored name and address are already set when the error
// scene opens its form. Run alone, the error scene does not set them.
const SceneRegistration afterProblem(QStringLiteral("support-form"), showFormAfterProblem);
const SceneRegistration withError(QStringLiteral("support-form-error"), showFormWithError);

}  // namespace
}  // namespace screenshots
