/*
 * Shows the support form, gathers its text and attachments, and hands them to SupportFormService
 * on a background task. Two fields, isSending_ and sendResult_, hold the progress of a send, and
 * refresh derives the buttons, the error row and the covering status page from them, so code that
 * changes either one calls refresh when the form stays open. The path of a request is send, then
 * the task, then finishSend back on the main queue. Files come in from the open panel, from
 * configured actions or from drops, and all three end in appendAttachments, which rebuilds the
 * visible rows.
 */
#include "app/libs/support/SupportFormView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/libs/extensions/FileHelpers.h"
#include "app/libs/extensions/MakeTask.h"
#include "app/libs/logging_common/Log.h"
#include "app/libs/support/SupportAttachmentRow.h"
#include "app/libs/support/SupportDropHighlight.h"
#include "app/libs/support/SupportFormService.h"
#include "app/libs/support/SupportIcon.h"
#include "app/libs/support/SupportMessageEditor.h"
#include "app/libs/support/SupportSpinner.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"
#include "kits/keshkit/FileManager.h"

namespace vellumo {
namespace {

// One slot for the whole process, shared by all forms. An empty picker means that the real file
// dialog is used.
SupportFormView::FilePicker& filePickerSlot() {
    static SupportFormView::FilePicker picker;
    return picker;
}

QString text(const char* key) { return platform::lc(QString::fromUtf8(key)); }

// The form's type ramp: labels in the smaller subheadline size, captions smaller still.
QFont sized(const QFont& base, double delta, bool bold = false) {
    // The floor of 6 keeps small base fonts readable and the size above zero, which setPointSizeF
    // requires: a base of 7 with a delta of -2 would give 5 and is raised to 6.
    QFont font = base;
    font.setPointSizeF(std::max(6.0, font.pointSizeF() + delta));
    font.setBold(bold);
    return font;
}

QLabel* secondaryLabel(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    label->setFont(sized(label->font(), -1));
    QPalette palette = label->palette();
    // darker(130) divides the colour's brightness by 1.3, so these labels stand out more than the
    // drop hint, which uses the placeholder colour unchanged.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText).darker(130));
    label->setPalette(palette);
    return label;
}

QString storedText(const char* key) {
    const QVariant value = platform::UserDefaults::standardUserDefaults().objectForKey(key);
    // A value of another type leaves the field empty.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

// build has to come before refresh, which writes into the widgets that build creates. Stored and
// configured values are not filled in here but at the first show, in prefill.
SupportFormView::SupportFormView(SupportFormConfig config, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), onDismiss_(std::move(onDismiss)) {
    setObjectName(QStringLiteral("SupportFormView"));
    setMinimumSize(520, 480);
    setAcceptDrops(true);
    build();
    refresh();
}

SupportFormView::~SupportFormView() = default;

void SupportFormView::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("formColumn"));
    // Wrapping texts are measured at this width for the column's least
    // height, so the form at its usual size needs no scrolling.
    column->setMinimumWidth(480);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);

    // Nests a tight column, for a label and its field, in the wider spacing of the form. The outer
    // layout owns the new one, so nothing has to delete it.
    auto group = [](QVBoxLayout* into, int stretch = 0) {
        auto* box = new QVBoxLayout();
        box->setSpacing(4);
        box->setContentsMargins(0, 0, 0, 0);
        into->addLayout(box, stretch);
        return box;
    };

    QVBoxLayout* emailGroup = group(form);
    emailGroup->addWidget(secondaryLabel(text("support.form.email"), column));
    emailField_ = new QLineEdit(column);
    emailField_->setObjectName(QStringLiteral("emailField"));
    emailField_->setPlaceholderText(text("support.form.email.placeholder"));
    emailField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    emailGroup->addWidget(emailField_);

    QVBoxLayout* nameGroup = group(form);
    nameGroup->addWidget(secondaryLabel(text("support.form.name"), column));
    nameField_ = new QLineEdit(column);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setPlaceholderText(text("support.form.name.placeholder"));
    nameGroup->addWidget(nameField_);

    // The message takes the room a larger window gives.
    QVBoxLayout* messageGroup = group(form, 1);
    messageGroup->addWidget(secondaryLabel(text("support.form.message"), column));
    const QString hint = config_.messageHint.trimmed();
    // A hint of nothing but spaces counts as empty and leaves no coloured box behind.
    if (!hint.isEmpty()) {
        auto* hintRow = new QFrame(column);
        hintRow->setObjectName(QStringLiteral("hintRow"));
        // The #hintRow selector limits the background to the frame itself; a bare rule would also
        // reach the labels inside it.
        hintRow->setStyleSheet(QStringLiteral("#hintRow { background: rgba(255, 149, 0, 26); border-radius: 6px; }"));
        auto* row = new QHBoxLayout(hintRow);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        auto* icon = new QLabel(hintRow);
        icon->setPixmap(SupportIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* label = new QLabel(hint, hintRow);
        label->setObjectName(QStringLiteral("hintLabel"));
        // Without this QLabel guesses the format, and a hint that contains tags would be drawn as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setStyleSheet(QStringLiteral("color: #c25e00; background: transparent;"));
        row->addWidget(label, 1);
        messageGroup->addWidget(hintRow);
    }
    messageEditor_ = new SupportMessageEditor(column);
    messageEditor_->setObjectName(QStringLiteral("messageEditor"));
    // A rounded field on the text background, outlined in the separator colour.
    messageEditor_->setStyleSheet(QStringLiteral(
        "#messageEditor { background: palette(base); border: 1px solid palette(mid); border-radius: 5px; padding: 4px; }"));
    // Tab moves on to the next control instead of typing a tab character, so the form can be
    // walked by keyboard.
    messageEditor_->setTabChangesFocus(true);
    messageGroup->addWidget(messageEditor_, 1);

    // The section is created with the form as its parent; adding it to this layout moves it under
    // the scrolled column.
    form->addWidget(buildAttachmentsSection());

    // Built once and kept in the layout. refresh shows it only while the last send has failed, so
    // it takes no room otherwise.
    errorRow_ = new QWidget(column);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto* errorIcon = new QLabel(errorRow_);
    errorIcon->setPixmap(SupportIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill.red"), 14));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLabel_ = new QLabel(errorRow_);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(sized(errorLabel_->font(), -1));
    errorLabel_->setStyleSheet(QStringLiteral("color: #d92d20;"));
    errorLayout->addWidget(errorLabel_, 1);
    form->addWidget(errorRow_);

    scroll->setWidget(column);
    outer->addWidget(scroll, 1);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("bottomBar"));
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    cancelButton_ = new QPushButton(text("support.form.cancel"), bottom);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // In a dialog, a push button is auto-default unless told otherwise and would take Return while
    // focused. Send is meant to be the default.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    bar->addWidget(cancelButton_);
    sendButton_ = new QPushButton(text("support.form.send"), bottom);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    sendButton_->setDefault(true);
    connect(sendButton_, &QPushButton::clicked, this, [this] { send(); });
    bar->addWidget(sendButton_);
    outer->addWidget(bottom);

    // Return sends from the one-line fields; in the editor it breaks the line.
    for (QLineEdit* field : {emailField_, nameField_}) {
        // This path does not pass through the button, so the button's disabled state cannot stop
        // it; the canSend test at the top of send does.
        connect(field, &QLineEdit::returnPressed, this, [this] { send(); });
        connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    }
    connect(messageEditor_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });

    // Files dragged over the fields belong to the form, not into the text.
    for (QWidget* target : {static_cast<QWidget*>(emailField_), static_cast<QWidget*>(nameField_),
                            messageEditor_->viewport()}) {
        // In a scroll area such as the editor, drag events go to the viewport, so the filter is
        // set there and not on the editor itself.
        target->installEventFilter(this);
    }

    // The highlight and the status overlay are in no layout, because they must cover the whole
    // form. resizeEvent and refresh give them their size. Both start hidden.
    dropHighlight_ = new SupportDropHighlight(this);
    dropHighlight_->hide();
    statusOverlay_ = buildStatusOverlay();
}

QWidget* SupportFormView::buildAttachmentsSection() {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("attachmentsSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    QLabel* title = secondaryLabel(text("support.form.attachments"), section);
    title->setObjectName(QStringLiteral("attachmentsTitle"));
    header->addWidget(title);
    header->addStretch(1);
    auto headerButton = [section](const QString& label, const QString& symbol) {
        auto* button = new QToolButton(section);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(label);
        button->setIcon(SupportIcon::icon(symbol));
        button->setIconSize(QSize(14, 14));
        button->setFont(sized(button->font(), -1));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    for (const SupportAttachmentAction& action : config_.attachmentActions) {
        QToolButton* button = headerButton(action.title, action.icon);
        button->setObjectName(QStringLiteral("attachmentActionButton"));
        // The click handler keeps only the id and looks the action up in config_ when pressed, so
        // it holds no reference into the vector. An id that is no longer found does nothing.
        const QUuid id = action.id;
        connect(button, &QToolButton::clicked, this, [this, id] {
            for (const SupportAttachmentAction& candidate : config_.attachmentActions) {
                if (candidate.id == id) {
                    runAttachmentAction(candidate);
                    return;
                }
            }
        });
        header->addWidget(button);
    }
    QToolButton* add = headerButton(text("support.form.attachments.add"), QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addAttachmentButton"));
    connect(add, &QToolButton::clicked, this, [this] { addAttachmentsFromOpenPanel(); });
    header->addWidget(add);
    layout->addLayout(header);

    dropHint_ = new QLabel(text("support.form.attachments.drop"), section);
    dropHint_->setObjectName(QStringLiteral("dropHint"));
    dropHint_->setAlignment(Qt::AlignCenter);
    dropHint_->setWordWrap(true);
    dropHint_->setContentsMargins(0, 12, 0, 12);
    dropHint_->setFont(sized(dropHint_->font(), -2));
    QPalette tertiary = dropHint_->palette();
    tertiary.setColor(QPalette::WindowText, tertiary.color(QPalette::PlaceholderText));
    dropHint_->setPalette(tertiary);
    layout->addWidget(dropHint_);

    // Holds one row per attachment. The list and the drop hint take turns: rebuildAttachmentList
    // shows one and hides the other.
    attachmentList_ = new QWidget(section);
    attachmentList_->setObjectName(QStringLiteral("attachmentList"));
    attachmentRows_ = new QVBoxLayout(attachmentList_);
    attachmentRows_->setContentsMargins(0, 0, 0, 0);
    attachmentRows_->setSpacing(4);
    layout->addWidget(attachmentList_);
    return section;
}

QWidget* SupportFormView::buildStatusOverlay() {
    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("statusOverlay"));
    overlay->setAutoFillBackground(true);  // the window colour hides the form
    overlay->setBackgroundRole(QPalette::Window);
    // A stacked layout shows one page at a time. refresh relies on this exact layout type when it
    // picks the page, so a change here needs one there too.
    auto* stack = new QStackedLayout(overlay);

    // Shown while isSending_ is true. It has no controls of its own, and since the overlay covers
    // the form, the fields cannot be clicked meanwhile.
    sendingView_ = new QWidget(overlay);
    sendingView_->setObjectName(QStringLiteral("sendingView"));
    auto* sending = new QVBoxLayout(sendingView_);
    sending->setSpacing(16);
    sending->addStretch(1);
    sending->addWidget(new SupportSpinner(sendingView_), 0, Qt::AlignHCenter);
    QLabel* sendingText = secondaryLabel(text("support.form.sending"), sendingView_);
    sendingText->setFont(sized(font(), 0, true));
    sendingText->setAlignment(Qt::AlignCenter);
    sending->addWidget(sendingText);
    sending->addStretch(1);
    stack->addWidget(sendingView_);

    successView_ = new QWidget(overlay);
    successView_->setObjectName(QStringLiteral("successView"));
    auto* success = new QVBoxLayout(successView_);
    success->setSpacing(16);
    success->addStretch(1);
    auto* check = new QLabel(successView_);
    check->setPixmap(SupportIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 48));
    success->addWidget(check, 0, Qt::AlignHCenter);
    auto* successText = new QLabel(text("support.form.success"), successView_);
    successText->setObjectName(QStringLiteral("successText"));
    successText->setFont(sized(font(), 0, true));
    successText->setAlignment(Qt::AlignCenter);
    successText->setWordWrap(true);
    // The full width, so that a longer translation wraps instead of being cut.
    success->addWidget(successText);
    okButton_ = new QPushButton(text("OK"), successView_);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setAutoDefault(true);  // Return presses it once it has the focus
    okButton_->setMinimumWidth(80);
    connect(okButton_, &QPushButton::clicked, this, [this] {
        sendResult_.reset();
        if (onDismiss_) onDismiss_();
    });
    success->addWidget(okButton_, 0, Qt::AlignHCenter);
    success->addStretch(1);
    stack->addWidget(successView_);
    overlay->hide();
    return overlay;
}

QString SupportFormView::email() const { return emailField_->text(); }

QString SupportFormView::name() const { return nameField_->text(); }

QString SupportFormView::messageText() const { return messageEditor_->toPlainText(); }

// The name may be empty. Text is not trimmed here, so a single space counts as a message. After a
// failure this is true again, which allows another try; after a success it stays false until the
// result is cleared.
bool SupportFormView::canSend() const {
    return !isSending_ && !email().isEmpty() && !messageText().isEmpty() && !(sendResult_ && sendResult_->isSuccess());
}

void SupportFormView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A form that is hidden and shown again keeps what the user typed; a second prefill would
    // overwrite it.
    if (appeared_) return;
    appeared_ = true;
    prefill();
}

// Setting the texts fires textChanged and so refresh, which is harmless because the widgets exist
// by now. The focus goes to the first field that still needs input: the email when none is stored,
// otherwise the message.
void SupportFormView::prefill() {
    emailField_->setText(storedText(kEmailKey));
    nameField_->setText(storedText(kNameKey));
    messageEditor_->setPlainText(config_.initialBody);
    // Assigned directly and not through appendAttachments, so the starting attachments do not emit
    // attachmentsChanged.
    attachments_ = config_.preAttachments;
    rebuildAttachmentList();
    (emailField_->text().isEmpty() ? static_cast<QWidget*>(emailField_) : messageEditor_)->setFocus();
    refresh();
}

void SupportFormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropHighlight_->setGeometry(rect());
    statusOverlay_->setGeometry(rect());
}

void SupportFormView::keyPressEvent(QKeyEvent* event) {
    // Key presses arrive here when the focused child has left them unhandled. Escape is taken in
    // every state, also while a send is running.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Lets Return confirm the success page even if the OK button has lost the focus. Both tests
    // are needed to tell that page from the sending page and from the open form.
    if (enter && statusOverlay_->isVisible() && successView_->isVisible()) {
        okButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SupportFormView::cancel() {
    if (onDismiss_) onDismiss_();
}

// Redraws everything that depends on the state, and is cheap enough to run on each keystroke. It
// changes no state itself, so it can be called at any time after build.
void SupportFormView::refresh() {
    sendButton_->setEnabled(canSend());
    const bool failed = sendResult_ && sendResult_->isError();
    errorLabel_->setText(failed ? sendResult_->errorText() : QString());
    errorRow_->setVisible(failed);
    // Sending wins over a result. With isSending_ true the spinner page shows; with it false and a
    // success stored, the success page shows; a failure covers nothing and leaves the form open
    // for editing.
    const bool covered = isSending_ || (sendResult_ && sendResult_->isSuccess());
    if (covered) {
        // The cast holds because buildStatusOverlay installs a QStackedLayout on this widget.
        auto* stack = static_cast<QStackedLayout*>(statusOverlay_->layout());
        stack->setCurrentWidget(isSending_ ? sendingView_ : successView_);
        statusOverlay_->setGeometry(rect());
        statusOverlay_->show();
        statusOverlay_->raise();
        // Focus moves to OK so that Return works there and no longer types into the hidden fields.
        if (!isSending_) okButton_->setFocus();
    } else {
        statusOverlay_->hide();
    }
    // A file dragged over a covered form gets no highlight, even though isDropTargeted_ is still
    // tracked.
    dropHighlight_->setVisible(isDropTargeted_ && !covered);
    if (dropHighlight_->isVisible()) {
        dropHighlight_->setGeometry(rect());
        dropHighlight_->raise();
        statusOverlay_->raise();
    }
}

void SupportFormView::send() {
    // Stops a second request while one is running, since both the button and Return lead here.
    if (!canSend()) return;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stored before the outcome is known, so a failed send still spares the user from typing the
    // address and name again next time.
    defaults.setString(kEmailKey, email().toStdString());
    defaults.setString(kNameKey, name().toStdString());

    if (config_.endpointURL.isEmpty()) {
        // The build has no support inbox: nothing to wait for.
        finishSend(SupportFormError::unavailable());
        return;
    }
    // Both fields change before refresh: the first brings up the sending page and blocks further
    // sends, the second removes the error of an earlier try.
    isSending_ = true;
    sendResult_.reset();
    refresh();

    // A copy, so that changes willSend makes belong to this request and a retry starts again from
    // the configured values.
    SupportMetadata metadata = config_.metadata;
    if (config_.willSend) config_.willSend(metadata);
    // The task can outlive the form. A QPointer turns null when the widget is destroyed, where a
    // plain this would dangle.
    QPointer<SupportFormView> self(this);
    // Everything is captured by value because widgets may be read only on the GUI thread, while
    // the blocking call runs in the task. Edits to the form after this point do not reach the
    // request.
    makeTask([self, to = config_.endpointURL, email = email(), name = name(), body = messageText(),
              project = config_.project, category = config_.category, metadata = std::move(metadata),
              attachments = attachments_](std::stop_token stop) {
        std::optional<SupportFormError> error =
            SupportFormService::send(to, email, name, body, project, category, metadata, attachments, stop);
        // The pointer is tested on the main queue, where widgets live and die, so the form cannot
        // vanish between the test and the call.
        platform::MainQueue::async([self, error] {
            if (self) {
                self->finishSend(error);
            } else if (error) {
                // The form is gone; only the display is lost.
                log().error("Support form send failed: " + error->plainDescription());
            }
        });
    });
}

// Ends a send in one of three ways: an error shown in the form, a hand-over to didSend, or the
// form's own success page. sendFinished is emitted once on each path.
void SupportFormView::finishSend(const std::optional<SupportFormError>& error) {
    if (error) {
        log().error("Support form send failed: " + error->plainDescription());
        // The log gets the plain description and the user the localized one.
        sendResult_ = SendResult::error(error->localizedDescription());
        // Must be cleared before refresh, or the sending page would go on covering the error.
        isSending_ = false;
        refresh();
        // The error row lies below the attachments: bring it into view once laid out.
        QTimer::singleShot(0, this, [this] {
            // The timer has the form as its context, so this is dropped if the form is destroyed
            // first. The delay of zero waits for the event loop, by which time the row that was
            // just shown can have its place.
            if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("formScroll"))) scroll->ensureWidgetVisible(errorRow_);
        });
        emit sendFinished();
        return;
    }
    isSending_ = false;
    if (config_.didSend) {
        // The messaging client confirms with its own alert.
        std::function<void()> didSend = config_.didSend;
        // Both callbacks are copied to locals because dismissing may destroy the form, and config_
        // and onDismiss_ with it. For the same reason the signal goes out first and no member is
        // touched after dismiss.
        std::function<void()> dismiss = onDismiss_;
        emit sendFinished();
        if (dismiss) dismiss();
        didSend();
        return;
    }
    // isSending_ is already false here, so refresh picks the success page and not the spinner.
    sendResult_ = SendResult::success();
    refresh();
    emit sendFinished();
}

void SupportFormView::addAttachmentsFromOpenPanel() {
    QList<QUrl> urls;
    // The stored function is copied and tested in one step; when it is set, no dialog opens.
    if (auto picker = filePickerSlot()) {
        urls = picker(this);
    } else {
        urls = QFileDialog::getOpenFileUrls(window(), text("support.form.attachments.add"));
    }
    std::vector<SupportAttachment> added;
    for (const QUrl& url : urls) {
        // A file that gives no attachment is skipped and the others are still added. With three
        // files chosen and one unreadable, two are appended.
        if (auto attachment = SupportAttachment::fromURL(url)) added.push_back(std::move(*attachment));
    }
    // Added in one step, so attachmentsChanged is emitted once for the whole choice. A cancelled
    // dialog gives an empty list, which appendAttachments ignores.
    appendAttachments(std::move(added));
}

void SupportFormView::runAttachmentAction(const SupportAttachmentAction& action) {
    // Calling an empty std::function throws, so an action without a provider does nothing.
    if (action.provider) appendAttachments(action.provider());
}

// Reads the file in a task so that a large or slow one does not block the form. Each dropped file
// has its own task, so rows appear in the order the reads finish, which may differ from the order
// of the drop.
void SupportFormView::addDroppedAttachment(const QUrl& url) {
    QPointer<SupportFormView> self(this);
    makeTask([self, url] {
        std::optional<SupportAttachment> attachment = SupportAttachment::fromURL(url);
        if (!attachment) return;  // unreadable or gone: nothing to say
        // The lambda is mutable so that the attachment's data can be moved on into the form
        // instead of being copied again.
        platform::MainQueue::async([self, attachment = std::move(*attachment)]() mutable {
            if (self) self->appendAttachments({std::move(attachment)});
        });
    });
}

// The common end of all ways to add files after the prefill. New entries go behind the existing
// ones and are not compared with them, so the same file added twice is listed twice.
void SupportFormView::appendAttachments(std::vector<SupportAttachment> attachments) {
    if (attachments.empty()) return;
    for (auto& attachment : attachments) attachments_.push_back(std::move(attachment));
    rebuildAttachmentList();
    emit attachmentsChanged();
}

void SupportFormView::removeAttachment(const QUuid& id) {
    const auto before = attachments_.size();
    std::erase_if(attachments_, [&](const SupportAttachment& attachment) { return attachment.id == id; });
    // An unchanged size means that the id was not found, for instance when a row asks twice; then
    // there is no rebuild and no signal.
    if (attachments_.size() == before) return;
    rebuildAttachmentList();
    emit attachmentsChanged();
}

// Throws the rows away and builds them again from attachments_, which is the one true list.
// Whoever changes that list has to call this afterwards.
void SupportFormView::rebuildAttachmentList() {
    while (QLayoutItem* item = attachmentRows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the row may be the sender of the click that removes it.
            widget->hide();
            // Deletion waits for the event loop, so the hide before it is what takes the old row
            // off the screen now.
            widget->deleteLater();
        }
        // The layout item is separate from its widget: takeAt hands over its ownership, and
        // deleting it leaves the widget alone.
        delete item;
    }
    for (const SupportAttachment& attachment : attachments_) {
        auto* row = new SupportAttachmentRow(attachment, iconName(attachment.mimeType), attachmentList_);
        connect(row, &SupportAttachmentRow::removeRequested, this, [this](const QUuid& id) { removeAttachment(id); });
        // The row reports only an id, and the data is looked up when it is opened. A stale id
        // finds nothing and is ignored.
        connect(row, &SupportAttachmentRow::openRequested, this, [this](const QUuid& id) {
            for (const SupportAttachment& candidate : attachments_) {
                if (candidate.id == id) {
                    openAttachment(candidate);
                    return;
                }
            }
        });
        attachmentRows_->addWidget(row);
        row->show();
    }
    dropHint_->setVisible(attachments_.empty());
    attachmentList_->setVisible(!attachments_.empty());
}

// Writes the attachment's bytes to a private temporary file and opens that with the desktop's
// program for it. Changes made there do not come back into attachments_, so the request still
// carries the original bytes.
void SupportFormView::openAttachment(const SupportAttachment& attachment) {
    std::optional<std::filesystem::path> base = appTemporaryFolder();
    if (!base) {
        log().warning("Failed to open attachment: no private temporary folder");
        return;
    }
    const std::filesystem::path folder = *base / "SupportForm";
    keshkit::FileManager::makePrivateFolder(folder);  // a failure shows in the write
    // Only the name's last component, and never "." or "..".
    QString leaf = attachment.filename.section(QLatin1Char('/'), -1);
    // "logs/report.txt" gives "report.txt", while "logs/" gives an empty part and falls back to
    // "attachment". This keeps the file directly inside the folder.
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String("..")) leaf = QStringLiteral("attachment");
    const std::filesystem::path file = folder / leaf.toStdString();
    // O_NOFOLLOW: a link planted under the name is refused, not written through.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        log().warning(std::string("Failed to open attachment: ") + std::strerror(errno));
        return;
    }
    struct stat info {};
    // The checks use the descriptor and not the path, so they apply to the very file that was
    // opened. Only a regular file passes, not a pipe or a device. The mode given to open counts
    // only for a new file, so fchmod also tightens one that was there before.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, 0600) == 0;
    const char* data = attachment.data.constData();
    qsizetype left = attachment.data.size();
    // write may take less than it is offered: if 4096 of 10000 bytes are taken, the next round
    // starts 4096 further on with 5904 left. An empty attachment skips the loop and gives an empty
    // file.
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        // A signal came in before anything was written; the same bytes are offered again.
        if (written < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since a write that never moves on would keep the loop
        // running for good.
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= written;
    }
    // Read before close, which may overwrite errno.
    const int savedErrno = errno;
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        log().warning(std::string("Failed to open attachment: ") + std::strerror(savedErrno != 0 ? savedErrno : EIO));
        return;
    }
    // Reached only after a full write and a good close, so a half-written file is never opened.
    platform::Workspace::open(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

// The first match wins, so the prefixes are tested before the looser searches. "image/png" gives
// the photo, "application/pdf" the rich text icon, and "application/gzip" the zipper, because it
// contains "zip". An empty or unknown type gets the plain document.
QString SupportFormView::iconName(const QString& mimeType) {
    if (mimeType.startsWith(QLatin1String("image/"))) return QStringLiteral("photo");
    if (mimeType.startsWith(QLatin1String("text/"))) return QStringLiteral("doc.text");
    if (mimeType.contains(QLatin1String("pdf"))) return QStringLiteral("doc.richtext");
    if (mimeType.contains(QLatin1String("zip"))) return QStringLiteral("doc.zipper");
    return QStringLiteral("doc");
}

// Applies to every form from the next open panel on; an empty picker brings the real dialog back.
void SupportFormView::setFilePickerForTesting(FilePicker picker) { filePickerSlot() = std::move(picker); }

// One local file among the URLs is enough. Web links alone do not count, and dropEvent filters a
// mixed drop again, file by file. Null data counts as no files.
bool SupportFormView::carriesFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void SupportFormView::setDropTargeted(bool targeted) {
    // Keeps repeated drag events from redrawing the form when nothing has changed.
    if (isDropTargeted_ == targeted) return;
    isDropTargeted_ = targeted;
    refresh();
}

void SupportFormView::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Copy is set explicitly so that the source does not take the drop for a move and remove its
    // file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDropTargeted(true);
}

void SupportFormView::dragMoveEvent(QDragMoveEvent* event) {
    // Uses the same test as dragEnterEvent, so a drag is not welcomed on entry and then refused on
    // the way.
    if (!carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SupportFormView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void SupportFormView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, also when the
    // drop is then refused.
    setDropTargeted(false);
    if (!carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Taken at once; the files are read afterwards, each on its own.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    for (const QUrl& url : event->mimeData()->urls()) {
        // A drop of two files and a web link adds the two files and passes over the link.
        if (url.isLocalFile()) addDroppedAttachment(url);
    }
}

// Sends file drags over the watched fields to the form's own handlers, so they behave as they do
// over the bare form. Without it the fields would take the drop and insert the file's address as
// text.
bool SupportFormView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // Enter and move events derive from QDropEvent, so the MIME data of all three can be
            // read through this one type.
            auto* drop = static_cast<QDropEvent*>(event);
            if (!carriesFiles(drop->mimeData())) break;  // text drags stay the field's own
            if (event->type() == QEvent::DragEnter) {
                dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            } else if (event->type() == QEvent::DragMove) {
                dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            } else {
                dropEvent(drop);
            }
            // Returning true ends the event here, so the field never sees it.
            return true;
        }
        case QEvent::DragLeave:
            // The leave event is also passed on, because the field may have been showing a text
            // drag of its own and needs to end it.
            setDropTargeted(false);
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vellumo
