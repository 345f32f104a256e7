#pragma once

#include <QUuid>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/libs/support/SendResult.h"
#include "app/libs/support/SupportAttachment.h"
#include "app/libs/support/SupportFormConfig.h"
#include "app/libs/support/SupportFormError.h"

class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellumo {

class SupportDropHighlight;

// The support form: e-mail, name and message, an optional hint above the
// message, the attachments (added, dropped anywhere on the form, opened,
// removed), an error row, and Cancel and Send. While a request runs a
// sending view covers the form, after a success a success view with OK.
// The e-mail address and the name are remembered for the next form; the
// message and the attachments are not. Main thread only.
class SupportFormView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmailKey = "SupportFormEmail";
    static constexpr const char* kNameKey = "SupportFormName";

    SupportFormView(SupportFormConfig config, std::function<void()> onDismiss, QWidget* parent = nullptr);
    ~SupportFormView() override;

    const SupportFormConfig& config() const { return config_; }
    QString email() const;
    QString name() const;
    QString messageText() const;
    const std::vector<SupportAttachment>& attachments() const { return attachments_; }
    bool isSending() const { return isSending_; }
    const std::optional<SendResult>& sendResult() const { return sendResult_; }
    bool isDropTargeted() const { return isDropTargeted_; }

    // Send is enabled: not sending, e-mail and message not empty (as typed),
    // and not sent yet. A failed attempt may be sent again.
    bool canSend() const;
    // Remembers e-mail and name, then posts the request on a worker; the
    // outcome comes back on the main queue, to this form while it exists.
    void send();
    void cancel();

    // The attachments section.
    void addAttachmentsFromOpenPanel();
    void runAttachmentAction(const SupportAttachmentAction& action);
    // Reads a dropped file on a worker; a readable one is appended on the
    // main queue when its read ends.
    void addDroppedAttachment(const QUrl& url);
    void appendAttachments(std::vector<SupportAttachment> attachments);
    void removeAttachment(const QUuid& id);
    // Writes a copy into the private temporary folder's "SupportForm" and
    // opens it in its default application.
    void openAttachment(const SupportAttachment& attachment);
    static QString iconName(const QString& mimeType);

    // How open-panel files are chosen (tests); null: the dialog.
    using FilePicker = std::function<QList<QUrl>(QWidget* parent)>;
    static void setFilePickerForTesting(FilePicker picker);

signals:
    // After each change of the attachment list.
    void attachmentsChanged();
    // After a send attempt ended, shown or not.
    void sendFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildAttachmentsSection();
    QWidget* buildStatusOverlay();
    void prefill();
    void rebuildAttachmentList();
    void refresh();
    void setDropTargeted(bool targeted);
    void finishSend(const std::optional<SupportFormError>& error);
    static bool carriesFiles(const QMimeData* data);

    SupportFormConfig config_;
    std::function<void()> onDismiss_;
    std::vector<SupportAttachment> attachments_;
    bool isSending_ = false;
    std::optional<SendResult> sendResult_;
    bool isDropTargeted_ = false;
    bool appeared_ = false;

    QLineEdit* emailField_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPlainTextEdit* messageEditor_ = nullptr;
    QWidget* attachmentList_ = nullptr;
    QVBoxLayout* attachmentRows_ = nullptr;
    QLabel* dropHint_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    SupportDropHighlight* dropHighlight_ = nullptr;
    QWidget* statusOverlay_ = nullptr;
    QWidget* sendingView_ = nullptr;
    QWidget* successView_ = nullptr;
    QPushButton* okButton_ = nullptr;
};

}  // namespace vellumo
