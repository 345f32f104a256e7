#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kits/keshkit/KeshPasteboard.h"
#include "kits/vellumokit/ocr/SmartOCRLanguage.h"
#include "kits/vellumokit/document/ZedodAZADocumentManagerGeneric.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Observation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/ViewController.h"

namespace vellumo {

class QueueViewControllerLink;
class TaskOperation;

// The base layer of a document's controller: the document's manager and
// pasteboard reader, the processing queue on which every page operation runs
// as a titled task, and the strip and labels that show the queue, the
// document's size and the recognition engine.
//
// When the queue empties after work, the recognised text of the pages noted
// for it is written back and the manager's changes are committed, once per
// busy period, whether the view is shown or not.
class QueueViewController : public platform::ViewController {
    Q_OBJECT
public:
    enum class PDFPageAction { rotateLeft = 0, rotateRight = 1, deletePage = 2 };
    using Execute = std::function<void(TaskOperation& operation)>;

    explicit QueueViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                 QObject* parent = nullptr);
    // Main thread. Waits for the bookkeeping, leases and size counts under
    // way on other threads; queued tasks run on without the controller.
    ~QueueViewController() override;

    // Outlets; null until the view is loaded.
    QWidget* progressBox() const { return progressBox_; }
    platform::ProgressIndicator* progressIndicator() const { return progressIndicator_; }
    QLabel* progressTitleField() const { return progressTitleField_; }
    QPushButton* ocrButton() const { return ocrButton_; }
    QLabel* ocrLabel() const { return ocrLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }

    keshkit::KeshPasteboard& pasteboardHelper() { return pasteboardHelper_; }
    const std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric>& manager() const { return manager_; }
    platform::OperationQueue& tasks() { return tasks_; }
    const std::vector<vellumokit::SmartOCRLanguage>& languages() const { return languages_; }
    // A weak reference for blocks that run on task threads.
    std::shared_ptr<QueueViewControllerLink> link() const { return link_; }

    // Any thread. The body runs on a task thread, not at all when the task is
    // cancelled first; what it throws is logged as a warning.
    std::shared_ptr<TaskOperation> addTask(const QString& title, Execute execute);
    // The same, waiting for `dependsOn` (when given), which is set before the
    // task is queued, so the task cannot start ahead of it.
    std::shared_ptr<TaskOperation> addTask(const QString& title, Execute execute,
                                           const std::shared_ptr<platform::Operation>& dependsOn);
    // Starts once every task queued before it has finished or been
    // cancelled; it is itself never cancelled by doCancelAllTasks().
    std::shared_ptr<TaskOperation> addBarrierTask(const QString& title, Execute execute);
    void forEachTask(const std::function<void(TaskOperation& task)>& block) const;
    // Main thread: cancels every task but the barrier tasks.
    void doCancelAllTasks(QObject* sender);
    // Main thread: opens the recognition preferences through the application
    // delegate, when there is one that answers "doOpenPreferencesOCR:".
    void doShowOCR(QObject* sender);

    // Any thread: the bookkeeping after a change of the queue; drains when
    // the queue has just become empty, then schedules the strip's update.
    void updateProgress();
    // The write-back step of the drain.
    void materializePendingOCRPages();
    void addPendingOCRMaterializeID(const std::string& id);
    std::vector<std::string> pendingOCRMaterializeIDs() const;
    // The peak number of tasks since the queue last drained.
    double lastMax() const;

    // Queues a rotate or delete task for the page now at this index, under
    // its localised title. It acts on that page (by its id) when it runs and
    // does nothing when the page has gone by then; an index without a page
    // queues nothing (null).
    std::shared_ptr<TaskOperation> addPageTask(std::int64_t pageIndex, PDFPageAction action);
    // The same for the page with this id, taken when the user acted (the
    // context menu opening, the click on a button).
    std::shared_ptr<TaskOperation> addPageTask(const std::string& pageId, PDFPageAction action);
    // The body of a page task, on a task thread.
    void performPageTask(const std::string& pageId, PDFPageAction action, TaskOperation& operation);

    // Text recognition (QueueViewControllerTextRecognition.cpp).
    // Main thread: the command "doOCR:", every page recognised again.
    virtual void doOCR(QObject* sender);
    // Main thread; returns at once. Lists the pages in the background and
    // queues each as addOcrTask() does.
    void triggerOCR();
    // Any thread: queues a "Text Recognition" task for the page.
    void addOcrTask(const std::string& id);
    // The task's body, on a task thread: recognises the page's image and
    // writes the text into its meta; a page still drawn from PDF data becomes
    // the 300-dpi image page it was recognised from. Failures are logged.
    void recognizeText(const std::string& pageId, TaskOperation& operation);

    // Main thread. The status label shows the document's size once it has
    // been counted (off the main thread); statusUpdates() counts the answers shown.
    void updateStatusLabel();
    int statusUpdates() const { return statusUpdates_; }
    void updateOCRLabel();

protected:
    QWidget* loadView() override;
    // Where the layers above put their views.
    QWidget* contentArea() const { return contentArea_; }
    void viewWillAppear() override;
    void viewDidDisappear() override;

    // Guard _lastMax, _wasTasksActive (and the strip's sequence), and
    // _pendingOCRMaterializeIDs; entered synchronously, never nested.
    mutable platform::SerialQueue lastMaxQueue{"com.vellumo.lastMaxQueue", platform::QualityOfService::userInteractive};
    mutable platform::SerialQueue ocrFinalizeQueue{"com.vellumo.ocrFinalizeQueue", platform::QualityOfService::utility};
    double _lastMax = 0;
    bool _wasTasksActive = false;
    std::set<std::string> _pendingOCRMaterializeIDs;

private:
    struct ProgressState {
        bool active = false;
        double peak = 0;
        double count = 0;
        double sum = 0;
        std::uint64_t sequence = 0;
    };
    void applyProgress(const ProgressState& state);
    void setProgressTitle(const QString& title);
    void showByteCount(std::uint64_t request, std::int64_t bytes);
    void revalidateToolbar();
    std::shared_ptr<TaskOperation> makeTask(const QString& title);

    QPointer<QWidget> progressBox_;
    QPointer<platform::ProgressIndicator> progressIndicator_;
    QPointer<QLabel> progressTitleField_;
    QPointer<QPushButton> ocrButton_;
    QPointer<QLabel> ocrLabel_;
    QPointer<QLabel> statusLabel_;
    QPointer<QWidget> contentArea_;

    keshkit::KeshPasteboard pasteboardHelper_;
    const std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager_;
    platform::OperationQueue tasks_;
    std::vector<vellumokit::SmartOCRLanguage> languages_;
    std::shared_ptr<QueueViewControllerLink> link_;

    std::uint64_t _progressSequence = 0;  // under lastMaxQueue
    std::uint64_t appliedSequence_ = 0;   // main thread
    std::uint64_t statusRequest_ = 0;     // main thread
    struct ByteCounts {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<ByteCounts> counting_ = std::make_shared<ByteCounts>();
    int statusUpdates_ = 0;               // main thread

    platform::Observation tasksObservation_;
    // While the view is shown.
    std::vector<platform::ObserverToken> notificationObservers_;
    std::vector<std::pair<platform::UserDefaults*, platform::UserDefaults::Token>> settingsObservers_;
};

}  // namespace vellumo
