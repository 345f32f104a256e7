/*
 * Runs work as operations on one queue and keeps the progress strip, toolbar and labels in step
 * with it. addTask and addBarrierTask wrap a body in a TaskOperation; each queue change reaches
 * updateProgress, which takes an ordered reading, writes back and commits if the queue has just
 * emptied, and posts the reading to the main thread. Page tasks take the same path and leave the
 * ids of rotated pages for that write-back. Blocks posted to the main thread and page task bodies
 * reach the controller through link_, which the destructor revokes.
 */
#include "app/main_controller/QueueViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/libs/extensions/EngineChoice.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/QueueViewControllerLink.h"
#include "app/main_controller/TaskOperation.h"
#include "app/main_controller/VisionLanguageName.h"
#include "kits/vellumokit/document/PDFDocumentNotifications.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/SmartOCRLanguages.h"
#include "platform/core/ByteCountFormatter.h"
#include "platform/core/GlobalQueue.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

constexpr const char* kTasksQueueName = "de.marrowin.Vellumo.Tasks";
// Up to eight tasks overlap, so two tasks added one after the other may finish in either order.
// Where order matters it has to be stated as a dependency.
constexpr std::int64_t kMaxConcurrentTasks = 8;
constexpr const char* kOpenPreferencesOCR = "doOpenPreferencesOCR:";

// Runs a task body; what it throws ends only this task, with one warning line.
void runBody(const QString& title, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        log().warning("Some problem inside task '" + title.toStdString() + "': " + error.what());
    } catch (...) {
        log().warning("Some problem inside task '" + title.toStdString() + "': unknown error");
    }
}

QString pageTaskTitle(QueueViewController::PDFPageAction action) {
    switch (action) {
    case QueueViewController::PDFPageAction::rotateLeft:
        return platform::lc(QStringLiteral("Rotate Left"));
    case QueueViewController::PDFPageAction::rotateRight:
        return platform::lc(QStringLiteral("Rotate Right"));
    case QueueViewController::PDFPageAction::deletePage:
        break;
    }
    // Reached by deletePage through its break. Having no default case in the switch lets a
    // compiler point out an enumerator added later without a title.
    return platform::lc(QStringLiteral("Delete Page"));
}

}  // namespace

// link_ has to exist before the queue observer is registered, since updateProgress captures it in
// what it posts. All tasks share this one link, so a single revoke cuts them off together.
QueueViewController::QueueViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                         QObject* parent)
    : platform::ViewController(parent),
      manager_(std::move(manager)),
      languages_(vellumokit::SmartOCRLanguages::shared().languages()),
      link_(std::make_shared<QueueViewControllerLink>(this)) {
    tasks_.setName(kTasksQueueName);
    tasks_.setMaxConcurrentOperationCount(kMaxConcurrentTasks);
    tasks_.setQualityOfService(platform::QualityOfService::userInitiated);
    // For the controller's whole life, not only while the view is shown, so
    // that a queue that drains while the window is hidden still writes back
    // and commits.
    tasksObservation_ = tasks_.addChangeObserver([this](const platform::OperationQueue::Change&) { updateProgress(); });
    addAction("doCancelAllTasks:", [this](QObject* sender) { doCancelAllTasks(sender); });
    addAction("doShowOCR:", [this](QObject* sender) { doShowOCR(sender); });
    addAction("doOCR:", [this](QObject* sender) { doOCR(sender); });
}

QueueViewController::~QueueViewController() {
    // Waits for a bookkeeping call under way on a task thread, then for every
    // lease; tasks still queued run on without this controller.
    tasksObservation_.invalidate();
    link_->revoke();
    {
        // Byte counts run on a global queue, outside tasks_, so they need their own wait. With no
        // count under way the predicate holds at once and nothing blocks.
        std::unique_lock lock(counting_->mutex);
        counting_->idle.wait(lock, [this] { return counting_->running == 0; });
    }
    // Needed here as well as in viewDidDisappear, because the controller may be destroyed while
    // its view is still shown. The settings objects are shared ones that would otherwise keep the
    // callbacks.
    notificationObservers_.clear();
    for (auto& [defaults, token] : settingsObservers_) defaults->removeObserver(token);
    settingsObservers_.clear();
}

// Stacks a content area, which takes all the spare height, over a bar with the progress box, two
// labels and the settings button. The methods that fill the labels return early as long as these
// widgets do not exist.
QWidget* QueueViewController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    contentArea_ = new QWidget(root);
    contentArea_->setObjectName(QStringLiteral("contentArea"));
    layout->addWidget(contentArea_, 1);

    auto* bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("statusBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);

    progressBox_ = new QWidget(bar);
    progressBox_->setObjectName(QStringLiteral("progressBox"));
    auto* boxLayout = new QHBoxLayout(progressBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    progressTitleField_ = new QLabel(progressBox_);
    progressTitleField_->setObjectName(QStringLiteral("progressTitleField"));
    progressIndicator_ = new platform::ProgressIndicator(progressBox_);
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    boxLayout->addWidget(progressTitleField_);
    boxLayout->addWidget(progressIndicator_, 1);
    // Stays hidden until applyProgress receives a reading with at least one operation in the
    // queue.
    progressBox_->setHidden(true);
    barLayout->addWidget(progressBox_, 1);

    statusLabel_ = new QLabel(bar);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    barLayout->addWidget(statusLabel_);
    ocrLabel_ = new QLabel(bar);
    ocrLabel_->setObjectName(QStringLiteral("ocrLabel"));
    barLayout->addWidget(ocrLabel_);
    ocrButton_ = new QPushButton(platform::localize(QStringLiteral("Text Recognition Settings...")), bar);
    ocrButton_->setObjectName(QStringLiteral("ocrButton"));
    connect(ocrButton_, &QPushButton::clicked, this, [this] { doShowOCR(ocrButton_); });
    barLayout->addWidget(ocrButton_);
    layout->addWidget(bar);
    return root;
}

// --- tasks ---

std::shared_ptr<TaskOperation> QueueViewController::makeTask(const QString& title) {
    auto operation = std::make_shared<TaskOperation>();
    // This block runs on a task's thread, so the title goes through the main queue. When several
    // tasks run at once, the strip shows the title that was posted last.
    operation->addExecutionBlock([link = link_, title] {
        platform::MainQueue::async([link, title] {
            if (auto controller = link->lock()) controller->setProgressTitle(title);
        });
    });
    // The delegate is the link, not the controller, because a queued task may still run after the
    // controller has gone.
    operation->setDelegate(link_);
    // The title names the task in the queue's list of operations.
    operation->setName(title.toStdString());
    return operation;
}

std::shared_ptr<TaskOperation> QueueViewController::addTask(const QString& title, Execute execute) {
    return addTask(title, std::move(execute), nullptr);
}

std::shared_ptr<TaskOperation> QueueViewController::addTask(const QString& title, Execute execute,
                                                            const std::shared_ptr<platform::Operation>& dependsOn) {
    auto operation = makeTask(title);
    // Must come before addOperation, since an operation may start as soon as it is in the queue. A
    // null dependency means the task waits for nothing.
    if (dependsOn) operation->addDependency(dependsOn);
    // Weakly: a task cancelled before it starts keeps its blocks.
    std::weak_ptr<TaskOperation> weak = operation;
    operation->addExecutionBlock([weak, title, execute = std::move(execute)] {
        auto running = weak.lock();
        // The only cancellation check made on the body's behalf. Once the body has started, it has
        // to test isCancelled on the operation it is given.
        if (!running || running->isCancelled()) return;
        runBody(title, [&] { execute(*running); });
    });
    tasks_.addOperation(operation);
    return operation;
}

std::shared_ptr<TaskOperation> QueueViewController::addBarrierTask(const QString& title, Execute execute) {
    auto operation = makeTask(title);
    std::weak_ptr<TaskOperation> weak = operation;
    operation->addExecutionBlock([weak, title, execute = std::move(execute)] {
        // Unlike in addTask, isCancelled is not tested, so the body of a barrier task runs even if
        // the operation was marked cancelled before this block began.
        if (auto running = weak.lock()) runBody(title, [&] { execute(*running); });
    });
    // The flag is what makes doCancelAllTasks pass this task over.
    operation->setBarrier(true);
    // Takes a snapshot of the queue: with A and B queued, the barrier waits for both, but a task C
    // added later is not among its dependencies. It runs before addOperation, or the barrier would
    // find itself in the list and wait for itself.
    forEachTask([&](TaskOperation& task) { operation->addDependency(task.shared_from_this()); });
    tasks_.addOperation(operation);
    return operation;
}

void QueueViewController::forEachTask(const std::function<void(TaskOperation&)>& block) const {
    for (const auto& operation : tasks_.operations()) {
        // Operations of other classes are passed over. The cast yields a shared pointer, so the
        // task stays alive during the block even if it leaves the queue meanwhile.
        if (auto task = std::dynamic_pointer_cast<TaskOperation>(operation)) block(*task);
    }
}

void QueueViewController::doCancelAllTasks(QObject*) {
    log().info("Manual cancel OCR");
    // Tasks that have not begun then skip their bodies at the check in addTask. Barrier tasks are
    // spared and still run after the tasks they depend on.
    forEachTask([](TaskOperation& task) {
        if (!task.barrier()) task.cancel();
    });
}

void QueueViewController::doShowOCR(QObject* sender) {
    // The preferences are reached by action name through the application delegate, so this class
    // needs no knowledge of its type. If there is no delegate, or it does not answer to the name,
    // the click has no effect.
    platform::Responder* delegate = platform::ActionRouter::applicationDelegate();
    if (delegate != nullptr && delegate->respondsToAction(kOpenPreferencesOCR)) {
        delegate->tryToPerform(kOpenPreferencesOCR, sender);
    }
}

// --- progress and drain ---

void QueueViewController::updateProgress() {
    // The count is read inside the guard, so the readings are ordered: the
    // busy-to-idle step is seen exactly once, and the strip's sequence
    // follows the queue.
    struct Reading {
        std::size_t count = 0;
        bool drained = false;
        ProgressState state;
    };
    const Reading reading = lastMaxQueue.sync([this] {
        Reading r;
        r.count = tasks_.operationCount();
        const bool previous = _wasTasksActive;
        _wasTasksActive = r.count > 0;
        // True only on the step from busy to idle. Counts of 2, 1, 0, 0 give one drain, at the
        // first 0, because the second finds _wasTasksActive already false.
        r.drained = previous && r.count == 0;
        // The peak of the current busy period, used as the strip's full length. Counts of 1, 3, 2,
        // 0 give peaks of 1, 3, 3, 0, so the next batch starts afresh.
        _lastMax = r.count == 0 ? 0 : std::max(_lastMax, static_cast<double>(r.count));
        r.state.active = r.count > 0;
        r.state.peak = _lastMax;
        r.state.count = static_cast<double>(r.count);
        r.state.sequence = ++_progressSequence;
        return r;
    });

    // Done outside lastMaxQueue, on whichever thread reported the change, so that other threads
    // can take their readings while the document is written.
    if (reading.drained) {
        // Comes before the hasPendingChanges test, so that changes left pending by these page
        // updates go into the same commit.
        materializePendingOCRPages();
        if (manager_->hasPendingChanges()) manager_->commit();
    }

    ProgressState state = reading.state;
    // Adds up the partial progress of the tasks still listed; applyProgress puts this on top of
    // the finished ones.
    forEachTask([&state](TaskOperation& task) { state.sum += task.progress(); });
    platform::MainQueue::async([link = link_, state] {
        if (auto controller = link->lock()) controller->applyProgress(state);
    });
}

void QueueViewController::materializePendingOCRPages() {
    std::set<std::string> ids;
    // Swapping empties the shared set in one step and keeps the page updates out of the guard. An
    // id added during the loop below is left for the next drain.
    ocrFinalizeQueue.sync([&] { ids.swap(_pendingOCRMaterializeIDs); });
    for (const auto& id : ids) {
        // By id, so a page moved meanwhile is still the one written.
        auto meta = manager_->meta(id);
        // A page deleted since its id was noted has no meta any more and is skipped, as is one
        // whose meta lacks foundPage.
        if (!meta || !meta->foundPage) continue;
        manager_->updateMeta(*meta, true);
    }
}

void QueueViewController::addPendingOCRMaterializeID(const std::string& id) {
    // Called from task threads, hence the guard. Since this is a set, a page noted several times
    // before a drain is written once.
    ocrFinalizeQueue.sync([&] { _pendingOCRMaterializeIDs.insert(id); });
}

std::vector<std::string> QueueViewController::pendingOCRMaterializeIDs() const {
    // Returns a copy in sorted order, which later insertions or a drain do not affect.
    return ocrFinalizeQueue.sync(
        [this] { return std::vector<std::string>(_pendingOCRMaterializeIDs.begin(), _pendingOCRMaterializeIDs.end()); });
}

double QueueViewController::lastMax() const {
    return lastMaxQueue.sync([this] { return _lastMax; });
}

void QueueViewController::applyProgress(const ProgressState& state) {
    // Updates posted from several threads may arrive out of order.
    if (state.sequence <= appliedSequence_) return;
    // Recorded even when the view is not loaded, so an older reading cannot be applied afterwards.
    // viewWillAppear asks for a fresh reading, which fills the strip then.
    appliedSequence_ = state.sequence;
    if (!isViewLoaded()) return;
    progressBox_->setHidden(!state.active);
    progressIndicator_->setMaxValue(state.peak);
    // Finished tasks plus the partial progress of the rest. With a peak of 5, 3 operations left
    // and a sum of 0.5, the value is 5 - 3 + 0.5 = 2.5 out of 5.
    progressIndicator_->setDoubleValue(state.peak - state.count + state.sum);
    revalidateToolbar();
}

void QueueViewController::setProgressTitle(const QString& title) {
    // Tasks may start before the view is loaded; their titles are then dropped.
    if (progressTitleField_) progressTitleField_->setText(title);
}

void QueueViewController::revalidateToolbar() {
    if (platform::Window* owner = window()) {
        if (platform::Toolbar* toolbar = owner->existingToolbar()) toolbar->validateVisibleItems();
    }
}

// --- page tasks ---

std::shared_ptr<TaskOperation> QueueViewController::addPageTask(std::int64_t pageIndex, PDFPageAction action) {
    if (pageIndex < 0) return nullptr;
    // The index is turned into an id at the time of the request, because tasks ahead in the queue
    // may shift pages. If page 3 is meant and page 1 is deleted first, the id still finds it, now
    // at index 2. An index without a page yields null and queues nothing.
    auto meta = manager_->meta(pageIndex);
    if (!meta) return nullptr;
    return addPageTask(meta->id, action);
}

std::shared_ptr<TaskOperation> QueueViewController::addPageTask(const std::string& pageId, PDFPageAction action) {
    if (pageId.empty()) return nullptr;
    return addTask(pageTaskTitle(action), [link = link_, id = pageId, action](TaskOperation& operation) {
        if (auto controller = link->lock()) controller->performPageTask(id, action, operation);
    });
}

void QueueViewController::performPageTask(const std::string& pageId, PDFPageAction action, TaskOperation& operation) {
    if (operation.isCancelled()) return;
    // Looked up only when the task runs, since the manager's calls below take an index. If the
    // page has been deleted in the meantime, the task ends without a change.
    const std::int64_t index = manager_->pageIndex(pageId);
    if (index == vellumokit::NotFound || index < 0) return;
    switch (action) {
    case PDFPageAction::rotateLeft:
    case PDFPageAction::rotateRight: {
        auto meta = manager_->meta(index);
        // Only notes the page; the write-back waits for the queue to drain. Several rotations of
        // one page in a busy period therefore cost one write.
        if (meta && meta->foundPage) addPendingOCRMaterializeID(meta->id);
        // The flag gives the direction: true turns left, false turns right.
        manager_->rotate(index, action == PDFPageAction::rotateLeft);
        break;
    }
    case PDFPageAction::deletePage:
        manager_->deletePage(index);
        break;
    }
}

// --- labels ---

void QueueViewController::updateStatusLabel() {
    if (!statusLabel_) return;
    // Counting may write the whole document, so it runs off the main thread;
    // only the answer to the latest request is shown.
    const std::uint64_t request = ++statusRequest_;
    {
        std::lock_guard lock(counting_->mutex);
        // Raised before the job is posted, not inside it, so that a destructor running before the
        // job starts still waits for it.
        ++counting_->running;
    }
    // The manager is held weakly and the controller waits for the counts
    // under way when it goes, so no count outlives it.
    std::weak_ptr<vellumokit::ZedodAZADocumentManagerGeneric> weakManager = manager_;
    platform::GlobalQueue::global(platform::QualityOfService::utility)
        .async([weakManager, counting = counting_, link = link_, request] {
            std::int64_t bytes = 0;
            // If the manager has gone, the count stays 0, which showByteCount treats as nothing to
            // show.
            if (auto manager = weakManager.lock()) bytes = manager->byteCount();
            platform::MainQueue::async([link, request, bytes] {
                if (auto controller = link->lock()) controller->showByteCount(request, bytes);
            });
            {
                std::lock_guard lock(counting->mutex);
                // The manager reference above went out of scope with its if statement, so a
                // destructor woken by this knows that this count no longer holds the manager.
                --counting->running;
            }
            // The block owns a share of counting, so the condition variable is still valid here
            // even if the destructor has already finished.
            counting->idle.notify_all();
        });
}

void QueueViewController::showByteCount(std::uint64_t request, std::int64_t bytes) {
    // Counts may finish out of order. If request 5 has been made when the answer to request 4
    // arrives, that answer is dropped.
    if (request != statusRequest_ || !statusLabel_) return;
    statusLabel_->setHidden(bytes <= 0);
    statusLabel_->setText(platform::ByteCountFormatter::stringFromByteCount(bytes));
    ++statusUpdates_;
}

void QueueViewController::updateOCRLabel() {
    if (!ocrLabel_) return;
    auto& shared = UserDefaultsVellumo::shared();
    QString text;
    if (useVisionOCR()) {
        text = QStringLiteral("System OCR: ") + visionLanguageName(shared.stringForKey(vellumokit::VisionLanguage));
    } else {
        // Codes are joined by plus signs, as in "eng+deu", and a missing setting counts as "eng".
        const QString codes = QString::fromStdString(shared.stringForKey(vellumokit::OCRLanguages).value_or("eng"));
        QStringList titles;
        for (const QString& code : codes.split(QLatin1Char('+'))) {
            const std::string wanted = code.toStdString();
            auto it = std::find_if(languages_.begin(), languages_.end(),
                                   [&](const vellumokit::SmartOCRLanguage& language) { return language.code == wanted; });
            // A code that is not in the list, or has no title, is left out and does not count
            // towards the number shown below.
            if (it != languages_.end() && !it->title.empty()) titles.append(QString::fromStdString(it->title));
        }
        text = QStringLiteral("Tesseract OCR: ");
        if (titles.isEmpty()) {
            text += platform::lc(QStringLiteral("English"));
        } else if (titles.size() <= 2) {
            // One title stands alone and two are joined as "A & B"; from three on only the number
            // is shown, such as "3 languages", which keeps the label short.
            text += titles.join(QStringLiteral(" & "));
        } else {
            text += QString::number(titles.size()) + QLatin1Char(' ') + platform::lc(QStringLiteral("languages"));
        }
    }
    ocrLabel_->setText(text);
}

// --- appearance ---

void QueueViewController::viewWillAppear() {
    platform::ViewController::viewWillAppear();

    // Settings callbacks may come from any thread; the labels change on the
    // main thread only.
    auto relabel = [link = link_](const std::string&) {
        platform::MainQueue::async([link] {
            if (auto controller = link->lock()) controller->updateOCRLabel();
        });
    };
    auto& shared = UserDefaultsVellumo::shared();
    for (const char* key : {vellumokit::OCREngine, vellumokit::OCRLanguages, vellumokit::VisionLanguage}) {
        // Each token is stored with the defaults object that issued it, because removal has to go
        // to that same object.
        settingsObservers_.emplace_back(&shared, shared.observe(key, relabel));
    }
    // Any change of a settings domain, as the did-change notification.
    settingsObservers_.emplace_back(&shared, shared.observeAll(relabel));
    auto& standard = platform::UserDefaults::standardUserDefaults();
    settingsObservers_.emplace_back(&standard, standard.observeAll(relabel));

    auto& center = platform::NotificationCenter::defaultCenter();
    // The main-queue executor delivers these on the main thread, so the block can touch widgets
    // without another hop.
    notificationObservers_.emplace_back(center.addObserver(
        vellumokit::PDFDocumentBytesChanged, nullptr, platform::MainQueue::executor(),
        [link = link_](const platform::Notification&) {
            if (auto controller = link->lock()) {
                controller->updateStatusLabel();
                controller->revalidateToolbar();
            }
        }));
    notificationObservers_.emplace_back(center.addObserver(
        vellumokit::PDFDocumentContentChanged, nullptr, platform::MainQueue::executor(),
        [link = link_](const platform::Notification&) {
            if (auto controller = link->lock()) controller->revalidateToolbar();
        }));

    // The observers report only later changes, so the current state is fetched once here. Doing it
    // after registration leaves no gap in which a change could be missed.
    updateProgress();
    updateOCRLabel();
    updateStatusLabel();

    // Drag types are registered on the window, so this needs a view that has already been placed
    // in one.
    if (platform::Window* owner = window()) {
        owner->registerForDraggedTypes(keshkit::KeshPasteboard::supportedTypes());
    }
}

void QueueViewController::viewDidDisappear() {
    platform::ViewController::viewDidDisappear();
    // Undoes what viewWillAppear registered, so that showing the view again does not double the
    // observers. The queue observer is kept on purpose, as draining must work with the view
    // hidden.
    notificationObservers_.clear();
    for (auto& [defaults, token] : settingsObservers_) defaults->removeObserver(token);
    // Emptied so that neither the destructor nor a later disappearance removes the same tokens
    // twice.
    settingsObservers_.clear();
}

}  // namespace vellumo
