/*
 * Runs tasks on the controller's queue and checks what happens around them: the progress strip,
 * barriers, cancelling, page tasks, and the drain that follows when the queue becomes empty. In
 * the drain the controller writes recognised text back for pages that were turned, asks the
 * manager whether changes are pending and commits if so. CountingManager counts those questions,
 * commits and forced updates, which shows how often a drain took place. Gates and a suspended
 * queue fix the moment at which tasks run, since the results depend on which tasks share one busy
 * period.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "QueueFixture.h"
#include "app/main_controller/QueueViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "kits/vellumokit/SettingsKeys.h"

using testsupport::Gate;
using testsupport::QueueFixture;
using testsupport::spinUntil;
using vellumo::QueueViewController;
using vellumo::TaskOperation;
using Action = vellumo::QueueViewController::PDFPageAction;

namespace {

// A minimal recognition result: a single word carries the whole text, and box, image size and
// resolution are fixed. The tests only care whether a page has such a result.
vellumokit::SmartFoundPage foundText(const std::string& text) {
    vellumokit::SmartFoundPage found;
    found.text = text;
    found.words.push_back({text, QRectF(10, 10, 50, 12), 90, 0, 0});
    found.imageSize = QSize(600, 800);
    found.dpi = 72;
    return found;
}

// Gives the page a recognised text and commits, so nothing is pending.
void recognise(QueueFixture& f, int index) {
    auto meta = f.manager->meta(std::int64_t{index});
    meta->foundPage = foundText("Page " + std::to_string(index + 1));
    // Update and commit go to the real manager, past the counters, so the tests below count only
    // what the controller does.
    ASSERT_TRUE(f.manager->real().updateMeta(*meta, false));
    ASSERT_TRUE(f.manager->real().commit());
    ASSERT_FALSE(f.manager->hasPendingChanges());
    // Back to zero, so that the check just made does not count as a question from the controller.
    f.manager->pendingQuestions = 0;
}

}  // namespace

TEST(QueueViewController, QueueIsNamedAndLimited) {
    QueueFixture f(1, false);
    EXPECT_EQ(f.controller->tasks().name(), "de.marrowin.Vellumo.Tasks");
    EXPECT_EQ(f.controller->tasks().maxConcurrentOperationCount(), 8);
    EXPECT_EQ(f.controller->tasks().qualityOfService(), platform::QualityOfService::userInitiated);
}

TEST(QueueViewController, PeakBarAndSingleDrain) {
    QueueFixture f(3);
    Gate gate;
    std::atomic<int> reported{0};
    f.controller->addTask("Text Recognition", [&](TaskOperation& operation) {
        // Progress is given in percent and kept as a fraction: 40 becomes 0.4.
        operation.progressOCRWithProgress(40, 7);
        ++reported;
        gate.wait();
        f.manager->rotate(0, false);
    });
    // The other two tasks wait at the same gate, so none can finish before the bar has been
    // checked.
    f.controller->addTask("Second", [&](TaskOperation&) { gate.wait(); });
    f.controller->addTask("Third", [&](TaskOperation&) { gate.wait(); });

    auto* bar = f.controller->progressIndicator();
    // Tasks run on worker threads and the strip is updated later on the main thread, so the test
    // waits for the whole state at once. Three tasks give a maximum of 3, and with none finished
    // the value is the reported 0.4 alone.
    ASSERT_TRUE(spinUntil([&] {
        return reported == 1 && !f.controller->progressBox()->isHidden() && bar->maxValue() == 3 &&
               std::abs(bar->doubleValue() - 0.4) < 1e-9;
    })) << "max " << bar->maxValue() << " value " << bar->doubleValue();
    EXPECT_EQ(f.controller->lastMax(), 3);

    gate.open();
    f.drain();
    // The single rotation left a change pending. One question and one commit show that three tasks
    // ending close together caused one drain, not three.
    EXPECT_EQ(f.manager->commits, 1);
    EXPECT_EQ(f.manager->pendingQuestions, 1);
    EXPECT_EQ(f.controller->lastMax(), 0);
    EXPECT_TRUE(f.controller->progressBox()->isHidden());
    // The title of the task that started last stays.
    EXPECT_FALSE(f.controller->progressTitleField()->text().isEmpty());
    EXPECT_EQ(f.rotation(f.pageId(0)), 90);
}

TEST(QueueViewController, ThrowingTaskLogsAndTheOthersRun) {
    QueueFixture f(1, false);
    testsupport::LogCapture capture;
    std::atomic<int> ran{0};
    f.controller->tasks().setSuspended(true);  // one busy period
    // The exception ends only its own task: it is caught, logged with the task's title and its
    // message, and the two tasks after it still run.
    f.controller->addTask("Export JSON", [](TaskOperation&) { throw std::runtime_error("disk full"); });
    f.controller->addTask("After 1", [&](TaskOperation&) { ++ran; });
    f.controller->addTask("After 2", [&](TaskOperation&) { ++ran; });
    f.controller->tasks().setSuspended(false);
    f.controller->tasks().waitUntilAllOperationsAreFinished();

    EXPECT_EQ(ran, 2);
    const auto warnings = capture.messages(vellumo::ZvLogLevel_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Some problem inside task 'Export JSON': disk full");
    EXPECT_EQ(f.manager->pendingQuestions, 1);  // the drain still happened
}

TEST(QueueViewController, CancelSparesTheWaitingBarrier) {
    QueueFixture f(1);
    testsupport::LogCapture capture;
    Gate gate;
    std::atomic<bool> runningStarted{false}, runningEnded{false}, queuedRan{false}, barrierRan{false};
    std::atomic<bool> barrierSawRunningEnded{false};
    auto running = f.controller->addTask("Running", [&](TaskOperation&) {
        runningStarted = true;
        gate.wait();
        runningEnded = true;
    });
    // The first task has to be inside its body before the queue is suspended; otherwise it would
    // be cancelled while still waiting, like the second one.
    ASSERT_TRUE(spinUntil([&] { return runningStarted.load(); }));
    // With room for eight operations the next task would start at once. Suspending keeps it in the
    // queue until the cancel.
    f.controller->tasks().setSuspended(true);
    auto queued = f.controller->addTask("Queued", [&](TaskOperation&) { queuedRan = true; });
    auto barrier = f.controller->addBarrierTask("Squeeze Summarize", [&](TaskOperation&) {
        barrierSawRunningEnded = runningEnded.load();
        barrierRan = true;
    });
    EXPECT_TRUE(barrier->barrier());

    f.controller->doCancelAllTasks(nullptr);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(queued->isCancelled());
    EXPECT_FALSE(barrier->isCancelled());
    // The queue resumes while the first body still waits at the gate. A barrier that did not wait
    // for it could start now, and barrierSawRunningEnded would be false.
    f.controller->tasks().setSuspended(false);
    gate.open();
    f.drain();

    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(runningEnded);  // a running body goes on unless it asks
    EXPECT_TRUE(barrierRan);
    EXPECT_TRUE(barrierSawRunningEnded);
    // Cancelling everything logs one line, not one for each task.
    EXPECT_EQ(capture.messages(vellumo::ZvLogLevel_info), std::vector<std::string>{"Manual cancel OCR"});
}

TEST(QueueViewController, BarriersRunOneAfterAnother) {
    QueueFixture f(1, false);
    Gate gate;
    std::mutex mutex;
    std::vector<std::string> events;
    // Called from several worker threads, so the list is guarded by a mutex.
    auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto barrierBody = [&](const std::string& name) {
        // The name is copied because the returned body runs after barrierBody() has returned. The
        // other captures are locals of the test, which waits for the queue before it ends.
        return [&, name](TaskOperation&) {
            // A count above one means that a second barrier started before the first had left.
            if (++inside > 1) overlapped = true;
            note(name + " start");
            // Keeps the body busy long enough for a wrongly started second barrier to overlap with
            // it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            note(name + " end");
            --inside;
        };
    };
    // Holds both barriers back: they have to wait for tasks queued before them, and this one ends
    // only when the gate opens.
    f.controller->addTask("Plain", [&](TaskOperation&) {
        gate.wait();
        note("plain end");
    });
    f.controller->addBarrierTask("First", barrierBody("first"));
    f.controller->addBarrierTask("Second", barrierBody("second"));
    std::atomic<bool> laterRan{false};
    f.controller->addTask("Later", [&](TaskOperation&) {
        note("later");
        laterRan = true;
    });
    // The plain task queued after the barriers does not wait for them.
    ASSERT_TRUE(spinUntil([&] { return laterRan.load(); }));
    // Opened only after the later task has run, which makes the expected order exact: "later"
    // first, then the plain task, then the barriers in the order they were added.
    gate.open();
    f.controller->tasks().waitUntilAllOperationsAreFinished();

    EXPECT_FALSE(overlapped);
    EXPECT_EQ(events, (std::vector<std::string>{"later", "plain end", "first start", "first end", "second start",
                                                "second end"}));
}

TEST(QueueViewController, PageTaskPastTheEndIsNotQueued) {
    QueueFixture f(5, false);
    // Five pages have the indexes 0 to 4, so 5 is the first one past the end. For an index out of
    // range the call returns null and queues nothing.
    EXPECT_EQ(f.controller->addPageTask(5, Action::rotateLeft), nullptr);
    EXPECT_EQ(f.controller->addPageTask(-1, Action::deletePage), nullptr);
    EXPECT_EQ(f.controller->tasks().operationCount(), 0u);
    f.controller->tasks().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(f.manager->hasPendingChanges());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.rotation(f.pageId(i)), 0);
    EXPECT_EQ(f.manager->commits, 0);
}

TEST(QueueViewController, PageTasksActOnThePageQueued) {
    QueueFixture f(5, false);
    // One operation at a time, so that the page is deleted before the other one is turned.
    f.controller->tasks().setMaxConcurrentOperationCount(1);  // run in order
    f.controller->tasks().setSuspended(true);
    // Ids are taken before anything changes, because the indexes shift with the deletion.
    const std::string third = f.pageId(2), fourth = f.pageId(3);
    ASSERT_NE(f.controller->addPageTask(0, Action::deletePage), nullptr);
    // Both tasks are queued while the document still has five pages, so index 2 means the third
    // page. Deleting page 0 moves it to index 1 and the fourth page to 2. A task that looked up
    // its index only when run would turn the fourth page.
    ASSERT_NE(f.controller->addPageTask(2, Action::rotateRight), nullptr);
    f.controller->tasks().setSuspended(false);
    f.controller->tasks().waitUntilAllOperationsAreFinished();

    EXPECT_EQ(f.manager->document()->pageCount(), 4);
    EXPECT_EQ(f.rotation(third), 90);  // now at index 1
    EXPECT_EQ(f.rotation(fourth), 0);  // now at index 2, where the third was
}

TEST(QueueViewController, RotationWritesRecognisedTextBackOnce) {
    QueueFixture f(3, false);
    recognise(f, 1);
    const std::string withText = f.pageId(1), without = f.pageId(2);
    // Both rotations have to be queued before either runs; otherwise the queue could become empty
    // in between and drain twice.
    f.controller->tasks().setSuspended(true);
    f.controller->addPageTask(1, Action::rotateLeft);
    f.controller->addPageTask(2, Action::rotateLeft);
    f.controller->tasks().setSuspended(false);
    f.controller->tasks().waitUntilAllOperationsAreFinished();

    // Only the page that has recognised text is written back, and only once. The other page is
    // turned without a forced update, and both changes share one commit.
    EXPECT_EQ(f.manager->forcedUpdates(withText), 1);
    EXPECT_EQ(f.manager->forcedUpdates(without), 0);
    EXPECT_EQ(f.manager->commits, 1);
    EXPECT_TRUE(f.controller->pendingOCRMaterializeIDs().empty());
    // A left turn from 0 gives 270, not -90: rotations are kept between 0 and 359.
    EXPECT_EQ(f.rotation(withText), 270);
    EXPECT_TRUE(f.manager->meta(withText)->foundPage.has_value());
}

TEST(QueueViewController, DeletedPendingPageIsSkipped) {
    QueueFixture f(4, false);
    recognise(f, 3);
    const std::string gone = f.pageId(3);
    // Marks the page for writing back before it is deleted, so the drain meets an id that no
    // longer belongs to a page.
    f.controller->addPendingOCRMaterializeID(gone);
    ASSERT_NE(f.controller->addPageTask(3, Action::deletePage), nullptr);
    f.controller->tasks().waitUntilAllOperationsAreFinished();

    // The missing page is passed over without an update and its id is still removed from the list.
    // The deletion itself remains a pending change and is committed.
    EXPECT_EQ(f.manager->forcedUpdates(), 0);
    EXPECT_EQ(f.manager->pageIndex(gone), vellumokit::NotFound);
    EXPECT_TRUE(f.controller->pendingOCRMaterializeIDs().empty());
    EXPECT_EQ(f.manager->commits, 1);
}

TEST(QueueViewController, CommitsOnlyPendingChanges) {
    QueueFixture f(2, false);
    f.controller->addTask("Export Plain Text", [](TaskOperation&) {});
    f.controller->tasks().waitUntilAllOperationsAreFinished();
    // The drain asked, found nothing pending and did not commit.
    EXPECT_EQ(f.manager->pendingQuestions, 1);
    EXPECT_EQ(f.manager->commits, 0);

    // The wait above ended the first busy period, so this task starts a second one with its own
    // question.
    f.controller->addTask("Rotate", [&](TaskOperation&) { f.manager->rotate(1, true); });
    f.controller->tasks().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(f.manager->pendingQuestions, 2);
    EXPECT_EQ(f.manager->commits, 1);
    EXPECT_FALSE(f.manager->hasPendingChanges());
}

TEST(QueueViewController, SuspendedQueueCountsAsBusy) {
    QueueFixture f(1);
    f.controller->tasks().setSuspended(true);
    std::atomic<bool> ran{false};
    f.controller->addTask("Add Image", [&](TaskOperation&) { ran = true; });
    ASSERT_TRUE(spinUntil([&] { return !f.controller->progressBox()->isHidden(); }));
    // A task that has not started yet already counts towards the maximum.
    EXPECT_EQ(f.controller->progressIndicator()->maxValue(), 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(f.manager->pendingQuestions, 0);  // no drain while it waits

    f.controller->tasks().setSuspended(false);
    f.drain();
    EXPECT_TRUE(ran);
    EXPECT_EQ(f.manager->pendingQuestions, 1);
}

TEST(QueueViewController, DrainsWithoutAView) {
    QueueFixture f(2, false);
    f.controller->addPageTask(0, Action::rotateRight);
    f.controller->tasks().waitUntilAllOperationsAreFinished();
    // The drain has to work without the strip and must not load the view just to update it.
    EXPECT_FALSE(f.controller->isViewLoaded());
    EXPECT_EQ(f.manager->commits, 1);
    EXPECT_FALSE(f.manager->hasPendingChanges());
}

TEST(QueueViewController, StripEndsHiddenAfterBusyThreads) {
    QueueFixture f(1);
    std::vector<std::thread> threads;
    std::atomic<int> ran{0};
    for (int t = 0; t < 4; ++t) {
        // Tasks are added from four threads at once, so tasks can end and the queue can become
        // empty while others are still being added.
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                f.controller->addTask("Tiny", [&](TaskOperation& operation) {
                    operation.progressOCRWithProgress(50, 0);
                    ++ran;
                });
            }
        });
    }
    // Joined first, so that the wait below covers all 4 x 40 = 160 tasks.
    for (auto& thread : threads) thread.join();
    f.controller->tasks().waitUntilAllOperationsAreFinished();
    // Strip updates posted by the workers may still be waiting for the main thread. Once they have
    // run, none of them may have left the strip visible.
    QueueFixture::settle();
    EXPECT_EQ(ran, 160);
    EXPECT_TRUE(f.controller->progressBox()->isHidden());
    EXPECT_EQ(f.controller->lastMax(), 0);
    // Every drain was preceded by its own busy period: at least one, never
    // more than there were tasks.
    EXPECT_GE(f.manager->pendingQuestions, 1);
    EXPECT_LE(f.manager->pendingQuestions, 160);
}

TEST(QueueViewController, ControllerGoneBeforeItsTasks) {
    // Manager and gate are declared outside the inner scope because the tasks still use them after
    // the controller is gone.
    auto manager = std::make_shared<testsupport::CountingManager>(2);
    Gate gate;
    std::shared_ptr<TaskOperation> rotate;
    {
        vellumo::QueueViewController controller(manager);
        // With one slot the page task stays queued behind "Hold" until the gate opens, which is
        // after the controller's end.
        controller.tasks().setMaxConcurrentOperationCount(1);
        controller.addTask("Hold", [&](TaskOperation&) { gate.wait(); });
        // The pointer outlives the controller, so the task can still be waited for below. Leaving
        // the scope must not wait for the queue: the gate opens only afterwards, and the test
        // would hang.
        rotate = controller.addPageTask(0, Action::rotateLeft);
    }
    gate.open();
    rotate->waitUntilFinished();
    // The page task needs its controller; without it nothing happens.
    EXPECT_EQ(manager->real().document()->page(0)->rotation(), 0);
}

TEST(QueueViewController, BarCountsFinishedTasksAndReportedFractions) {
    QueueFixture f(1);
    Gate gate;
    std::atomic<bool> halfway{false};
    f.controller->addTask("Text Recognition", [&](TaskOperation& operation) {
        operation.progressOCRWithProgress(50, 3);
        halfway = true;
        gate.wait();
    });
    f.controller->addTask("Waiting 1", [&](TaskOperation&) { gate.wait(); });
    f.controller->addTask("Waiting 2", [&](TaskOperation&) { gate.wait(); });
    std::atomic<bool> quickDone{false};
    f.controller->addTask("Quick", [&](TaskOperation&) { quickDone = true; });

    auto* bar = f.controller->progressIndicator();
    ASSERT_TRUE(spinUntil([&] {
        // One finished task counts 1 and the task at 50 percent adds 0.5, which gives 1.5. Three
        // operations are left, but the maximum stays at 4, so finished tasks keep their share of
        // the bar.
        return halfway && quickDone && f.controller->tasks().operationCount() == 3 && bar->maxValue() == 4 &&
               std::abs(bar->doubleValue() - 1.5) < 1e-9;
    })) << "max " << bar->maxValue() << " value " << bar->doubleValue();
    gate.open();
    f.drain();
}

TEST(TaskOperation, AnswersTheRecognitionFromSettingsAndItsState) {
    auto& shared = vellumo::UserDefaultsVellumo::shared();
    TaskOperation operation;
    EXPECT_EQ(operation.delegate(), nullptr);
    EXPECT_FALSE(operation.barrier());
    EXPECT_EQ(operation.progress(), 0);

    for (bool value : {true, false}) {
        shared.setBool(vellumokit::VisionBest, value);
        // The two settings get opposite values, so that reading the wrong key would be noticed.
        shared.setBool(vellumokit::VisionLangCorrection, !value);
        EXPECT_EQ(operation.shouldPerformBest(), value);
        EXPECT_EQ(operation.shouldPerformLanguageCorrection(), !value);
    }
    // With no language stored the answer is empty, not a default language.
    shared.removeObject(vellumokit::VisionLanguage);
    EXPECT_EQ(operation.language(), std::nullopt);
    shared.setString(vellumokit::VisionLanguage, "de-DE");
    EXPECT_EQ(operation.language(), "de-DE");

    operation.progressOCRWithProgress(25, 10);  // without a controller: only the value
    // 25 percent is exactly 0.25 in binary, so plain equality is enough here.
    EXPECT_EQ(operation.progress(), 0.25);
    EXPECT_FALSE(operation.isCancelledOCR());
    operation.cancel();
    EXPECT_TRUE(operation.isCancelledOCR());
    // The settings are shared by the whole process, so the keys are removed for the tests that
    // follow.
    for (const char* key : {vellumokit::VisionBest, vellumokit::VisionLangCorrection, vellumokit::VisionLanguage}) {
        shared.removeObject(key);
    }
}
