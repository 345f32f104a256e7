#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/render/RenderGate.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "platform/core/RenderPriority.h"
#include "support/PdfFixtures.h"

using platform::RenderPriority;
using vellumokit::PDFPageRenderer;
using vellumokit::RenderGate;

namespace {

// Waits (without a time limit of the test's own) until the condition holds;
// gives up after a generous while so that a fault fails instead of hanging.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Arrival {
    std::string name;
    RenderPriority priority;
};

struct OrderCase {
    const char* title;
    std::vector<Arrival> arrivals;  // queued in this order while the gate is held
    std::vector<std::string> served;
};

}  // namespace

TEST(RenderGate, ServesTheBestPriorityFirstAndArrivalOrderWithinOne) {
    const RenderPriority view = RenderPriority::view, thumbnail = RenderPriority::thumbnail,
                         background = RenderPriority::background;
    const std::vector<OrderCase> cases = {
        {"a view render passes queued background renders",
         {{"b1", background}, {"b2", background}, {"v", view}},
         {"v", "b1", "b2"}},
        {"one priority is first come, first served",
         {{"b1", background}, {"b2", background}, {"b3", background}, {"b4", background}},
         {"b1", "b2", "b3", "b4"}},
        {"thumbnails between the view and background work",
         {{"b1", background}, {"t1", thumbnail}, {"v1", view}, {"t2", thumbnail}, {"v2", view}},
         {"v1", "v2", "t1", "t2", "b1"}},
    };
    for (const OrderCase& test : cases) {
        SCOPED_TRACE(test.title);
        RenderGate gate;
        std::vector<std::string> served;  // written by whoever holds the gate
        {
            platform::RenderPriorityScope holder(background);
            gate.lock();
        }
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < test.arrivals.size(); ++i) {
            const Arrival arrival = test.arrivals[i];
            threads.emplace_back([&, arrival] {
                platform::RenderPriorityScope scope(arrival.priority);
                std::lock_guard lock(gate);
                served.push_back(arrival.name);
            });
            // The next one comes only once this one waits, so arrival order is known.
            if (!eventually([&] { return gate.waitingCount() == i + 1; })) {
                ADD_FAILURE() << "waiter " << arrival.name << " never queued";
                break;
            }
        }
        gate.unlock();
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(served, test.served);
        EXPECT_EQ(gate.waitingCount(), 0u);
        EXPECT_EQ(gate.grantCount(), test.arrivals.size() + 1);
    }
}

TEST(RenderGate, ManyThreadsNeverHoldItTogetherAndAllGetThrough) {
    RenderGate gate;
    int inside = 0;
    int overlaps = 0;
    long locked = 0;
    std::atomic<long> tried{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            platform::RenderPriorityScope scope(static_cast<RenderPriority>(t % 3));
            for (int round = 0; round < 2000; ++round) {
                if (round % 7 == 0 && gate.try_lock()) {
                    tried.fetch_add(1);
                    gate.unlock();
                    continue;
                }
                std::lock_guard lock(gate);
                if (++inside != 1) ++overlaps;
                ++locked;
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(locked + tried.load(), 12L * 2000);
    EXPECT_EQ(gate.waitingCount(), 0u);
    EXPECT_TRUE(gate.try_lock());
    gate.unlock();
}

// Recognition renders pages at 300 dpi on many threads; a page the user
// turns to must not queue behind them. The renders record their order under
// the gate; the view's render has to start next after the one running when
// it was asked for (or the one after that, which may have taken the gate in
// the instant between counting and asking).
TEST(RenderGate, PagingWhileRecognitionRunsServesTheViewNext) {
    vellumokit::ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(9, 1, {QSizeF(288, 288), true})));
    // After a change and a commit all pages render through one renderer on
    // the committed bytes, page n at index n.
    ASSERT_TRUE(manager.rotate(0, false));
    ASSERT_TRUE(manager.commit());
    auto document = manager.document();
    ASSERT_EQ(document->pageCount(), 9);

    struct Started {
        int index;
        RenderPriority priority;
    };
    std::vector<Started> started;  // under the gate
    std::atomic<int> startedCount{0};
    PDFPageRenderer::setRenderObserver([&](int index) {
        started.push_back({index, platform::currentRenderPriority()});
        startedCount.fetch_add(1);
    });

    std::atomic<bool> stop{false};
    std::atomic<int> backgroundDone{0};
    std::vector<std::thread> recognition;
    struct Stopper {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Stopper() {
            stop = true;
            for (auto& thread : threads) {
                if (thread.joinable()) thread.join();
            }
            PDFPageRenderer::setRenderObserver({});
        }
    } stopper{stop, recognition};
    for (int t = 0; t < 8; ++t) {
        recognition.emplace_back([&, t] {
            platform::RenderPriorityScope scope(RenderPriority::background);
            auto page = document->pdfPage(t);
            while (!stop) {
                if (page->render(300.0 / 72.0)) backgroundDone.fetch_add(1);
            }
        });
    }

    auto& gate = PDFPageRenderer::renderMutex();
    auto viewPage = document->pdfPage(8);
    std::vector<std::pair<int, int>> askedAndStarted;  // renders started when asked, position of the view's
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(eventually([&] { return gate.waitingCount() >= 4; }));
        const int before = startedCount.load();
        std::optional<QImage> image;
        {
            platform::RenderPriorityScope scope(RenderPriority::view);
            image = viewPage->render(1.0);
        }
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(288, 288));
        int position = -1;
        {
            std::lock_guard lock(gate);
            for (std::size_t i = before; i < started.size(); ++i) {
                if (started[i].priority == RenderPriority::view) {
                    position = static_cast<int>(i);
                    break;
                }
            }
        }
        askedAndStarted.emplace_back(before, position);
    }
    stop = true;
    for (auto& thread : recognition) thread.join();

    EXPECT_GT(backgroundDone.load(), 8);
    for (auto [before, position] : askedAndStarted) {
        SCOPED_TRACE("asked after " + std::to_string(before) + " renders");
        ASSERT_GE(position, before);
        EXPECT_LE(position, before + 1);
        EXPECT_EQ(started[position].index, 8);
    }
}
