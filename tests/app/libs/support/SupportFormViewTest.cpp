/*
 * Drives a shown SupportFormView from outside, with synthetic drags, clicks and key presses, and
 * checks what it reports together with the child widgets found by object name. A send is answered
 * by the fixture's local HTTP server, unless the case is about having none, and the handler can be
 * held at a Gate so that the form can be examined while a request runs. Dropped files and server
 * answers arrive through the event loop, so the tests spin until a condition holds before they
 * assert. The stored sender and the recorded log lines outlast a single view, which is why some
 * tests clear the log just before the step they measure.
 */
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "SupportFixture.h"
#include "app/libs/extensions/FileHelpers.h"
#include "app/libs/support/SupportAttachmentRow.h"
#include "platform/core/LocalizedString.h"

using supporttest::Fixture;
using vellumo::SupportAttachment;
using vellumo::SupportFormView;

namespace {

using FormViewTest = Fixture;

// Visibility is asked relative to the view, so the answer does not depend on the window being on
// screen. The order of findChildren is kept, and a test that wants the first attachment takes
// element 0.
std::vector<vellumo::SupportAttachmentRow*> rows(QWidget* view) {
    const auto found = view->findChildren<vellumo::SupportAttachmentRow*>();
    std::vector<vellumo::SupportAttachmentRow*> live;
    for (auto* row : found) {
        if (row->isVisibleTo(view)) live.push_back(row);  // rows on their way out are hidden first
    }
    return live;
}

// QUrl::fromLocalFile does not look at the disk, so a path without a file can be put among the
// others. A drag event only points to its mime data, so the caller keeps the returned object until
// enter and drop have run.
std::unique_ptr<QMimeData> files(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// sendEvent runs the handlers before it returns, with no drag session of the platform involved.
// The event is ignored first, so true means that a handler accepted it.
bool enter(QWidget* target, const QMimeData* data) {
    QDragEnterEvent event(QPoint(40, 40), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Sends no enter event of its own, so a test can check a drop alone or pair it with enter as a
// real drag would.
bool drop(QWidget* target, const QMimeData* data) {
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

}  // namespace

TEST_F(FormViewTest, PrefillTakesTheStoredSenderAndTheConfiguration) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The stored sender has to be in place before show, because nothing afterwards asks the form
    // to read it again.
    defaults.setString(SupportFormView::kEmailKey, "ann@example.org");
    defaults.setInteger(SupportFormView::kNameKey, 42);  // not a text: the field stays empty
    auto with = supporttest::config();
    with.initialBody = "Hello";
    with.preAttachments = {SupportAttachment("a.log", "1"), SupportAttachment("b.png", "22")};
    auto view = show(with);
    EXPECT_EQ(view->email(), "ann@example.org");
    EXPECT_EQ(view->name(), "");
    EXPECT_EQ(view->messageText(), "Hello");
    ASSERT_EQ(view->attachments().size(), 2u);
    EXPECT_EQ(rows(view.get()).size(), 2u);
    EXPECT_FALSE(child<QLabel>(view.get(), "dropHint")->isVisible());
    EXPECT_GE(view->minimumWidth(), 520);
    EXPECT_GE(view->minimumHeight(), 480);
    // The form never shows its metadata.
    for (QLabel* label : view->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("1.0 (1)"));
    // The defaults are shared by the whole process, so the value of the wrong type is taken out
    // again and not left for the next form.
    defaults.removeObject(SupportFormView::kNameKey);
}

// The hint is trimmed before it is judged, so one made of a space, a line feed and a tab counts as
// empty. In that case hintRow does not exist at all, which is more than being hidden.
TEST_F(FormViewTest, TheHintRow) {
    struct Case {
        QString hint;
        QString shown;  // empty: no row
    };
    // Thirty characters twelve times give 360, enough to need more than two lines. The last repeat
    // ends in a space, which is why the expected text is the trimmed one of 359.
    const QString longHint = QString("Please tell us what happened. ").repeated(12);
    for (const Case& c : {Case{"", ""}, Case{" \n\t", ""}, Case{"  Tell us more \n", "Tell us more"},
                          Case{longHint, longHint.trimmed()}}) {
        auto with = supporttest::config();
        with.messageHint = c.hint;
        auto view = show(with);
        // Lets the layout finish, since the height compared below means something only once the
        // label has its final width.
        QApplication::processEvents();
        QLabel* label = child<QLabel>(view.get(), "hintLabel");
        if (c.shown.isEmpty()) {
            EXPECT_EQ(child<QWidget>(view.get(), "hintRow"), nullptr) << c.hint.toStdString();
            continue;
        }
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.shown);
        EXPECT_TRUE(label->wordWrap());
        if (c.hint == longHint) {
            EXPECT_GT(label->height(), 2 * label->fontMetrics().height());  // it wraps
        }
    }
}

TEST_F(FormViewTest, DroppedFilesAreReadAndUnreadableOnesLeftOut) {
    auto view = show(supporttest::config());
    const QString one = file("one.txt", "1"), two = file("two.pdf", "22");
    // The missing file sits between two readable ones, so the test also shows that a failed read
    // does not stop the files after it.
    const QString gone = QDir(folder.path()).filePath("vanished.log");
    auto data = files({one, gone, two});
    EXPECT_TRUE(enter(view.get(), data.get()));
    EXPECT_TRUE(view->isDropTargeted());
    EXPECT_TRUE(child<QWidget>(view.get(), "dropHighlight")->isVisible());
    EXPECT_TRUE(drop(view.get(), data.get()));  // taken at once, before any file is read
    EXPECT_FALSE(child<QWidget>(view.get(), "dropHighlight")->isVisible());
    ASSERT_TRUE(testsupport::spinUntil([&] { return view->attachments().size() == 2; }));
    // The wait above ends as soon as there are two attachments. These 100 ms give a wrongly added
    // third one time to appear before the count is checked again.
    testsupport::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(view->attachments().size(), 2u);
    // Names are compared as a set because the order in which the files finish reading is not part
    // of what is checked.
    std::set<QString> names;
    for (const auto& attachment : view->attachments()) names.insert(attachment.filename);
    EXPECT_EQ(names, (std::set<QString>{"one.txt", "two.pdf"}));
    EXPECT_EQ(rows(view.get()).size(), 2u);
}

TEST_F(FormViewTest, OnlyFileDragsAreTaken) {
    auto view = show(supporttest::config());
    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(enter(view.get(), &text));
    EXPECT_FALSE(view->isDropTargeted());
    QMimeData web;
    // A URL list alone is not enough: this one points to the web and not to a local file, so both
    // the enter and the drop are refused.
    web.setUrls({QUrl("https://example.org/a.pdf")});
    EXPECT_FALSE(enter(view.get(), &web));
    EXPECT_FALSE(drop(view.get(), &web));

    // Over a field the form takes files, and the field keeps its text drags.
    QWidget* editor = child<QPlainTextEdit>(view.get(), "messageEditor")->viewport();
    auto data = files({file("three.json", "{}")});
    // The events go to the editor's viewport because a scroll area gets its drags there. The form
    // has to take them before the editor does.
    EXPECT_TRUE(enter(editor, data.get()));
    EXPECT_TRUE(view->isDropTargeted());
    // A drag that leaves without a drop must clear both the state and the highlight, otherwise the
    // form would go on looking like a target.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(editor, &leave);
    EXPECT_FALSE(view->isDropTargeted());
    EXPECT_FALSE(child<QWidget>(view.get(), "dropHighlight")->isVisible());
    EXPECT_TRUE(enter(editor, data.get()));
    EXPECT_TRUE(drop(editor, data.get()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return view->attachments().size() == 1; }));
    // Mime data with URLs also offers them as text, which a text editor would insert by itself. An
    // empty editor shows that the drop became an attachment only.
    EXPECT_EQ(child<QPlainTextEdit>(view.get(), "messageEditor")->toPlainText(), "");
}

TEST_F(FormViewTest, TheSameFileTwiceAndOneRemoved) {
    const QString path = file("same.zip", "zip");
    // Replaces the file dialog with a fixed answer: one path twice and one path without a file.
    // Three URLs therefore give two attachments, as equal files are not merged and the missing one
    // is left out.
    SupportFormView::setFilePickerForTesting(
        [&](QWidget*) { return QList<QUrl>{QUrl::fromLocalFile(path), QUrl::fromLocalFile(path),
                                          QUrl::fromLocalFile(QDir(folder.path()).filePath("missing"))}; });
    auto view = show(supporttest::config());
    EXPECT_TRUE(child<QLabel>(view.get(), "dropHint")->isVisible());
    child<QToolButton>(view.get(), "addAttachmentButton")->click();
    ASSERT_EQ(view->attachments().size(), 2u);
    EXPECT_FALSE(child<QLabel>(view.get(), "dropHint")->isVisible());
    EXPECT_NE(view->attachments()[0].id, view->attachments()[1].id);
    // Both attachments have the same name and the same bytes, so the id is the only thing that
    // tells which of the two is left after the first row is removed.
    const QUuid kept = view->attachments()[1].id;
    auto shown = rows(view.get());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->findChild<QLabel*>("attachmentIcon")->property("symbol").toString(), "doc.zipper");
    shown[0]->findChild<QToolButton*>("removeAttachmentButton")->click();
    ASSERT_EQ(view->attachments().size(), 1u);
    EXPECT_EQ(view->attachments()[0].id, kept);
    // Runs the deferred deletions that are still pending, so that the row count is checked after
    // removed widgets are gone and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rows(view.get()).size(), 1u);
}

// The whole type is compared with its case, so Image/png is no photo and falls back to doc. The
// text/ prefix decides before any look at the subtype: text/pdf gives doc.text, while
// application/pdf gives doc.richtext.
TEST(SupportIconName, ByMimeType) {
    struct Case {
        const char* type;
        const char* symbol;
    };
    for (const Case& c : {Case{"image/jpeg", "photo"}, Case{"text/plain", "doc.text"}, Case{"application/pdf", "doc.richtext"},
                          Case{"application/zip", "doc.zipper"}, Case{"application/json", "doc"},
                          Case{"application/xml", "doc"}, Case{"application/octet-stream", "doc"},
                          Case{"text/pdf", "doc.text"}, Case{"Image/png", "doc"}}) {
        EXPECT_EQ(SupportFormView::iconName(c.type), c.symbol) << c.type;
    }
}

TEST_F(FormViewTest, OpeningWritesAPrivateCopyAndRefusesAPlantedLink) {
    auto view = show(supporttest::config());
    // Only the last part of the name is used. With ../notes.txt the copy still lands in the
    // SupportForm folder as notes.txt and not one level higher.
    view->openAttachment(SupportAttachment("../notes.txt", "first"));
    const auto base = vellumo::appTemporaryFolder();
    ASSERT_TRUE(base.has_value());
    const std::filesystem::path written = *base / "SupportForm" / "notes.txt";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(written.string())));
    struct stat info {};
    ASSERT_EQ(::stat(written.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    view->openAttachment(SupportAttachment("notes.txt", "second"));  // the same name replaces the copy
    std::ifstream in(written);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");

    const QString victim = file("victim.txt", "keep me");
    const std::filesystem::path link = *base / "SupportForm" / "planted.txt";
    // create_symlink throws if the name is already taken, so a link left by an interrupted run is
    // removed first.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(victim.toStdString(), link);
    kitLines.clear();
    view->openAttachment(SupportAttachment("planted.txt", "overwrite"));
    // The two entries are the earlier openings of notes.txt. The link makes the third call fail
    // before anything is written or opened, so its target keeps its text and one log line reports
    // the failure.
    EXPECT_EQ(opened.size(), 2u);  // nothing opened
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_EQ(kitLines.count("Failed to open attachment: "), 1u);
    // Removes the link itself, not the file it points to.
    std::filesystem::remove(link);
}

TEST_F(FormViewTest, OverlaysAndErrorRowFollowTheSendState) {
    // The gate holds the answer back until the checks of the running state are done. It is opened
    // once, and the second request further down passes it without another call.
    testsupport::Gate answer;
    int status = 500;
    // The handler takes status by reference and reads it when it answers, so changing the variable
    // later is enough to make the same handler report success.
    server.setHandler([&](const httplib::Request&, httplib::Response& response) {
        answer.wait();
        response.status = status;
    });
    auto view = show(supporttest::config(inbox()));
    QWidget* overlay = child<QWidget>(view.get(), "statusOverlay");
    QWidget* errorRow = child<QWidget>(view.get(), "errorRow");
    auto* send = child<QPushButton>(view.get(), "sendButton");
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(errorRow->isVisible());
    EXPECT_FALSE(send->isEnabled());  // no e-mail, no message
    // The arguments are e-mail, name and message. The name stays empty here and Send is enabled
    // all the same, so only the other two are required.
    fill(*view, "   ", "", " ");      // spaces count as filled
    EXPECT_TRUE(send->isEnabled());

    send->click();
    EXPECT_TRUE(view->isSending());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(child<QWidget>(view.get(), "sendingView")->isVisible());
    EXPECT_FALSE(send->isEnabled());
    send->click();  // a second Send while the first runs does nothing
    // Once the server has the request and waits at the gate, the form is certain to be in the
    // middle of a send.
    ASSERT_TRUE(server.waitForRequests(1));
    bool finished = false;
    // Connected before the gate opens, so that the signal cannot pass unnoticed.
    QObject::connect(view.get(), &SupportFormView::sendFinished, [&] { finished = true; });
    answer.open();
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished; }));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(errorRow->isVisible());
    EXPECT_EQ(child<QLabel>(view.get(), "errorLabel")->text(), platform::lcc("support.form.error.server", 500));
    EXPECT_TRUE(view->canSend());  // a failed request can be sent again

    // An answer without content counts as success, just like one that has a body would not be
    // needed here.
    status = 204;
    ASSERT_TRUE(sendAndWait(*view));
    EXPECT_EQ(server.requestCount(), 2u);
    ASSERT_TRUE(view->sendResult() && view->sendResult()->isSuccess());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(child<QWidget>(view.get(), "successView")->isVisible());
    EXPECT_FALSE(errorRow->isVisible());
    EXPECT_FALSE(view->canSend());
    EXPECT_EQ(dismissals, 0);
    // The key goes to the form itself and not to the OK button. One dismissal follows, and the
    // stored result is cleared with it.
    QTest::keyClick(view.get(), Qt::Key_Return);  // OK is the default answer now
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(view->sendResult().has_value());
}

// Return has two meanings: in the message editor it is a line break, in a single-line field it
// sends. Escape from a field asks for dismissal, but the view object stays usable, so the test
// goes on with it.
TEST_F(FormViewTest, EscapeCancelsAndReturnSendsFromTheFields) {
    auto view = show(supporttest::config(inbox()));
    QTest::keyClick(child<QLineEdit>(view.get(), "nameField"), Qt::Key_Escape);
    EXPECT_EQ(dismissals, 1);
    fill(*view, "ann@example.org", "Ann", "Line one");
    auto* editor = child<QPlainTextEdit>(view.get(), "messageEditor");
    // The cursor has to be at the end, or the line feed would land somewhere inside the text and
    // the comparison would fail.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);  // a line break in the editor
    EXPECT_EQ(editor->toPlainText(), "Line one\n");
    EXPECT_FALSE(view->isSending());
    QTest::keyClick(child<QLineEdit>(view.get(), "emailField"), Qt::Key_Return);
    EXPECT_TRUE(view->isSending());
    ASSERT_TRUE(server.waitForRequests(1));
    // Lets the request finish before the view and the server go away.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !view->isSending(); }));
}

TEST_F(FormViewTest, FailuresAreLoggedWithoutPersonalDataAndTheSenderIsRemembered) {
    const std::string email = "private.person@example.org", name = "Private Person", message = "my secret words";
    QUrl closed;
    {
        // This server lives just long enough to provide an address. After the block nothing
        // listens there, so a request to it fails in transport without any HTTP status.
        testsupport::LocalHttpServer gone;
        closed = QUrl(QString::fromStdString(gone.url("/api/kanvoy/inbound")));
    }
    // A status of 0 means that no HTTP answer is expected. The transport flag then separates a
    // refused connection from an empty endpoint, where the form has nowhere to send to.
    struct Case {
        QUrl endpoint;
        int status;
        bool transport;
    };
    std::vector<Case> cases{{inbox(), 404, false}, {inbox(), 503, false}, {closed, 0, true}, {QUrl(), 0, false}};
    for (const Case& c : cases) {
        server.setHandler([&](const httplib::Request&, httplib::Response& response) { response.status = c.status; });
        auto with = supporttest::config(c.endpoint);
        with.preAttachments = {SupportAttachment("secret.log", "attachment-bytes-XYZ")};
        auto view = show(with);
        fill(*view, QString::fromStdString(email), QString::fromStdString(name), QString::fromStdString(message));
        kitLines.clear();
        ASSERT_TRUE(sendAndWait(*view));
        const QString shown = child<QLabel>(view.get(), "errorLabel")->text();
        if (c.status != 0) {
            EXPECT_EQ(shown, platform::lcc("support.form.error.server", c.status));
        } else if (c.transport) {
            // The text of a transport error is not fixed here. It has to be there and to differ
            // from the message for a missing endpoint.
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_NE(shown, platform::lc("support.form.error.unavailable"));
        } else {
            EXPECT_EQ(shown, platform::lc("support.form.error.unavailable"));
        }
        EXPECT_EQ(kitLines.count("Support form send failed: "), 1u) << shown.toStdString();
        const auto errors = kitLines.messages(vellumo::ZvLogLevel_error);
        ASSERT_EQ(errors.size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the line begins with the prefix.
        EXPECT_EQ(errors[0].rfind("Support form send failed: ", 0), 0u);
        expectNoPersonalDataLogged({email, name, message, "attachment-bytes-XYZ", "YXR0YWNobWVudC1ieXRlcy1YWVo"});
        // Remembered for the next form, failed or not.
        auto next = show(supporttest::config());
        // The new form gets no sender from its configuration, so name and address can only come
        // from the store. The message is not kept.
        EXPECT_EQ(next->email().toStdString(), email);
        EXPECT_EQ(next->name().toStdString(), name);
        EXPECT_EQ(next->messageText(), "");
    }
}

TEST_F(FormViewTest, AClosedFormLosesOnlyTheDisplay) {
    testsupport::Gate answer;
    server.setHandler([&](const httplib::Request&, httplib::Response& response) {
        answer.wait();
        response.status = 500;
    });
    auto view = show(supporttest::config(inbox()));
    fill(*view, "a@b", "", "x");
    child<QPushButton>(view.get(), "sendButton")->click();
    ASSERT_TRUE(server.waitForRequests(1));
    // The form is destroyed while the server still holds the answer, so the reply finds no view.
    // The failure must be logged all the same, which is what the last wait looks for.
    view.reset();
    kitLines.clear();
    answer.open();
    ASSERT_TRUE(testsupport::spinUntil([&] { return kitLines.count("Support form send failed: ") == 1; }));
}
