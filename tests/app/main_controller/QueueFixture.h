#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/main_controller/QueueViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/Window.h"
#include "support/EventLoop.h"
#include "CountingManager.h"
#include "support/Gate.h"

namespace testsupport {


// A controller on a real manager of a generated PDF, shown in a window
// offscreen unless the test keeps it hidden.
struct QueueFixture {
    explicit QueueFixture(int pages, bool shown = true)
        : manager(std::make_shared<CountingManager>(pages)),
          controller(std::make_unique<vellumo::QueueViewController>(manager)) {
        if (shown) {
            window = std::make_unique<platform::Window>();
            window->setContentViewController(controller.get());
            window->show();
        }
    }
    ~QueueFixture() {
        controller->tasks().waitUntilAllOperationsAreFinished();
        // Let posted updates run while the controller still lives.
        spinFor(std::chrono::milliseconds(1));
        if (window) window->setContentViewController(nullptr);
        controller.reset();
        window.reset();
    }

    // Waits for the tasks, then for the strip updates they posted.
    void drain() {
        controller->tasks().waitUntilAllOperationsAreFinished();
        ASSERT_TRUE(spinUntil([&] { return controller->progressBox() == nullptr || controller->progressBox()->isHidden(); }));
    }
    // Runs every block posted to the main queue so far.
    static void settle() {
        bool ran = false;
        platform::MainQueue::async([&ran] { ran = true; });
        ASSERT_TRUE(spinUntil([&] { return ran; }));
    }

    std::string pageId(int index) const { return manager->meta(std::int64_t{index})->id; }
    int rotation(const std::string& id) const {
        const auto document = manager->document();
        return document->page(static_cast<int>(manager->pageIndex(id)))->rotation();
    }

    std::shared_ptr<CountingManager> manager;
    std::unique_ptr<vellumo::QueueViewController> controller;
    std::unique_ptr<platform::Window> window;
};

}  // namespace testsupport
