#pragma once

#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_window/Window.h"
#include "kits/keshkit/KeshPasteboardDelegate.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "platform/core/MainQueue.h"
#include "support/EventLoop.h"
#include "support/PdfFixtures.h"

namespace testsupport {

// What the pasteboard reader hands over, recorded instead of imported.
struct RecordingPasteboardDelegate : keshkit::KeshPasteboardDelegate {
    bool handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant&) override {
        if (urls) this->urls += *urls;
        return true;
    }
    bool handlePasteboardData(const std::optional<QByteArray>& data, keshkit::KeshContentType type,
                              const QVariant&) override {
        types.push_back(type);
        if (data) this->data.push_back(*data);
        return true;
    }
    QList<QUrl> urls;
    std::vector<keshkit::KeshContentType> types;
    std::vector<QByteArray> data;
};

// A document's controller on a real manager of a generated PDF, shown in a
// document window offscreen (1000 x 720) unless the test keeps it hidden.
struct WorkspaceFixture {
    explicit WorkspaceFixture(int pages, bool shown = true, QByteArray pdf = {})
        : manager(std::make_shared<vellumokit::ZedodAZADocumentManager>()) {
        // The application's start-up defaults, once per test program.
        static const bool defaults = [] {
            vellumo::UserDefaultsVellumo::setupDefaults();
            return true;
        }();
        (void)defaults;
        if (pdf.isEmpty() && pages > 0) pdf = makeNumberedPdf(pages);
        if (!pdf.isEmpty()) EXPECT_TRUE(manager->read(pdf));
        controller = std::make_unique<vellumo::MainViewController>(manager);
        window = std::make_unique<vellumo::Window>();
        window->resize(1000, 720);
        window->setContentViewController(controller.get());
        if (shown) {
            window->show();
            settle();
        }
    }
    ~WorkspaceFixture() {
        controller->tasks().waitUntilAllOperationsAreFinished();
        spinFor(std::chrono::milliseconds(1));
        window->setContentViewController(nullptr);
        controller.reset();
        window.reset();
    }

    // Runs every block posted to the main queue so far.
    static void settle() {
        bool ran = false;
        platform::MainQueue::async([&ran] { ran = true; });
        ASSERT_TRUE(spinUntil([&] { return ran; }));
    }
    // Waits for the tasks and what they posted.
    void drain() {
        controller->tasks().waitUntilAllOperationsAreFinished();
        settle();
    }

    int pageCount() const { return manager->document() ? manager->document()->pageCount() : 0; }
    std::string pageId(int index) const { return manager->meta(std::int64_t{index})->id; }

    std::shared_ptr<vellumokit::ZedodAZADocumentManager> manager;
    std::unique_ptr<vellumo::MainViewController> controller;
    std::unique_ptr<vellumo::Window> window;
};

}  // namespace testsupport
