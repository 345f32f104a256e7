#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <mutex>
#include <vector>

#include "app/main_controller/SpeakViewController.h"
#include "kits/keshkit/KeshPasteboardDelegate.h"
#include "platform/ui/Image.h"

class QFileDialog;

namespace platform {
class Operation;
}
namespace vellumokit {
class ZedodAZADocument;
}
namespace keshmail {
class KeshMail;
}

namespace vellumo {

class TaskOperation;

// The intake layer of the document's controller: whatever the pasteboard
// reader hands over (pasted, dropped, opened, served and scanned content),
// the files of the open dialog and screen captures become import tasks on the
// processing queue, whose bodies insert the pages, show the first new one and
// queue text recognition.
//
// A batch of URLs is queued while the queue is suspended, each task waiting
// for the one before it, so the pages arrive in the batch's order whether new
// pages go to the top or the end.
class PasteboardController : public SpeakViewController, public keshkit::KeshPasteboardDelegate {
    Q_OBJECT
public:
    using Task = std::shared_ptr<TaskOperation>;
    using Dependency = std::shared_ptr<platform::Operation>;

    // The tasks of a batch that wait for a web or e-mail import. That import
    // queues its "Add PDF Pages" task only when it runs; before it ends it
    // makes these wait for that task too.
    class Followers {
    public:
        void add(Dependency operation);
        void waitFor(const Dependency& operation);

    private:
        std::mutex mutex_;
        std::vector<Dependency> operations_;
    };

    explicit PasteboardController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                  QObject* parent = nullptr);
    ~PasteboardController() override;

    // Commands; main thread.
    // The clipboard's content, as if dropped.
    virtual void paste(QObject* sender);
    // A window-modal open dialog; the chosen files are added in their order.
    virtual void doAddFromFiles(QObject* sender);
    // The add-pages menu's screen capture (MainViewControllerScreenshot.cpp).
    virtual void doAddFromScreenShot(QObject* sender) = 0;
    // The open dialog while it is shown, else null.
    QFileDialog* addFilesDialog() const;

    // The pasteboard reader's answers; main thread.
    bool handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant& context) override;
    bool handlePasteboardData(const std::optional<QByteArray>& data, keshkit::KeshContentType type,
                              const QVariant& context) override;

    // Main thread: one chain of import tasks for files and web addresses
    // (http and https only), in the list's order. Image and PDF files are
    // read here; what cannot be added is skipped with a log line, and the
    // chain starts again after it. True when at least one task was queued.
    virtual bool addFromUrls(const QList<QUrl>& urls);

    // The import operations; any thread, each returns at once. A task made
    // with `dependsOn` waits for it. With `followers`, the tasks that wait
    // for the import also wait for the pages it adds.
    virtual Task addFromPDF(std::shared_ptr<vellumokit::ZedodAZADocument> document, const Dependency& dependsOn = {});
    // One "Add Image" task per representation, chained so the pages keep the
    // representations' order; the last one queued is returned.
    virtual Task addFromImage(const platform::Image& image, const Dependency& dependsOn = {});
    virtual void addFromWebsite(const QByteArray& data);
    virtual Task addFromWebsite(const QUrl& url, const Dependency& dependsOn = {},
                                std::shared_ptr<Followers> followers = {});
    virtual void addFromMail(const QByteArray& data);
    virtual Task addFromMail(const QUrl& url, const Dependency& dependsOn = {},
                             std::shared_ptr<Followers> followers = {});

    // The description of pasteboard data in log lines: its length and at
    // most its first and last 8 bytes in hex, never its content.
    static std::string describeData(const QByteArray& data);

    // Main thread: shows the page with this id in the PDF view, when both are there.
    void showNewPage(const std::string& id);

    // The conversions of the import tasks (PasteboardControllerWeb.cpp), on
    // a task thread, which waits until the page is printed or given up. None
    // when there is nothing to add.
    static std::optional<QByteArray> printWebData(const QByteArray& html);
    static std::optional<QByteArray> printWebURL(const QUrl& url);
    static std::optional<QByteArray> printMail(const keshmail::KeshMail& message);

private:
    QPointer<QFileDialog> addFilesDialog_;
};

}  // namespace vellumo
