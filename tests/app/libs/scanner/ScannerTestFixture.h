/*
 * Gives the scanner window tests a fixture with a controlled surrounding: a test scanner
 * configuration, a clock moved by hand, recorded alerts and a delegate that collects pages. SetUp
 * writes the configuration, rescans and installs the hooks; TearDown destroys the window and
 * clears them. A test normally calls openWindow, then select, then scanAndWait, because the later
 * helpers reach into the window's controller. Waiting is done by turning the event loop, so the
 * code under test can go on meanwhile.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListView>
#include <QMessageBox>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/libs/scanner/ShowModalAlert.h"
#include "app/libs/scanner/zvScannerDelegate.h"
#include "app/libs/scanner/zvScannerManager.h"
#include "app/libs/scanner/zvScannerViewController.h"
#include "app/libs/scanner/zvScannerWindowController.h"
#include "platform/scan/DeviceBrowser.h"
#include "platform/scan/SaneTestConfig.h"
#include "platform/scan/ScannerDevice.h"
#include "platform/scan/ScannerDeviceView.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Window.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "platform/core/LocalizedString.h"

#include <QComboBox>
#include <QPushButton>

namespace scannertest {

// Receives the scans as the application delegate would.
class RecordingScannerDelegate : public vellumo::zvScannerDelegate {
public:
    void handleScanData(const QByteArray& data) override { pages.push_back(data); }
    std::optional<QUrl> scanSnapHelpURL() override { return helpURL; }
    std::vector<QByteArray> pages;
    std::optional<QUrl> helpURL;
};

// Delays wait for the test to move this clock.
class ManualClock {
public:
    void install() {
        // The hook keeps a pointer to this clock, so uninstall() has to run before the clock is
        // destroyed.
        vellumo::zvScannerViewController::setSchedulerForTesting([this](double seconds, std::function<void()> block) {
            pending_.push_back({now_ + seconds, sequence_++, std::move(block)});
            delays.push_back(seconds);
        });
    }
    static void uninstall() { vellumo::zvScannerViewController::setSchedulerForTesting(nullptr); }
    // Runs every block due by then, in time order.
    void advance(double seconds) {
        const double until = now_ + seconds;
        // The earliest block is looked up anew in each round, because a block may schedule others.
        // With advance(3), a block due at 1 that asks for 2 more seconds creates one due at 3,
        // which still runs in this call.
        for (;;) {
            auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
                // Blocks due at the same time run in the order they were scheduled.
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            // The small margin absorbs rounding in sums of doubles: 0.1 + 0.2 comes out slightly
            // above 0.3 and would otherwise miss an advance to 0.3.
            if (next == pending_.end() || next->due > until + 1e-9) break;
            // While a block runs, the clock shows its due time, so new delays count from there.
            // The maximum keeps time from going backwards.
            now_ = std::max(now_, next->due);
            auto block = std::move(next->block);
            // The block is moved out and its entry erased before it runs, since a block that
            // schedules another may reallocate the vector and leave the iterator invalid.
            pending_.erase(next);
            block();
        }
        now_ = until;
    }
    std::size_t pendingCount() const { return pending_.size(); }
    // Every delay asked for, in order of request; entries stay after their block has run.
    std::vector<double> delays;

private:
    struct Pending {
        double due;
        int sequence;
        std::function<void()> block;
    };
    std::vector<Pending> pending_;
    double now_ = 0;
    int sequence_ = 0;
};

struct SeenAlert {
    QString text;
    QString informativeText;
};

class ScannerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration has to be in place before the rescan below reads it.
        testsupport::SaneTestConfig::shared().writeTestConf();
        auto* browser = vellumo::zvScannerManager::shared().deviceBrowser();
        // With automatic rescans off, the device list does not change in the middle of a test.
        browser->setAutomaticRescans(false);
        browser->setCameraAutodetect(false);
        rescan();
        clock.install();
        // Answers an alert in place of a user and records its texts. answerOK picks the accepting
        // or the rejecting button; if no button has that role the first one is taken, or null when
        // there are none.
        vellumo::setScannerAlertResponderForTesting([this](QMessageBox& box) -> QAbstractButton* {
            alerts.push_back({box.text(), box.informativeText()});
            const auto buttons = box.buttons();
            for (QAbstractButton* button : buttons) {
                if (box.buttonRole(button) == (answerOK ? QMessageBox::AcceptRole : QMessageBox::RejectRole)) return button;
            }
            return buttons.isEmpty() ? nullptr : buttons.front();
        });
    }
    void TearDown() override {
        // The window goes first, while the clock and the alert responder it may still call are in
        // place.
        controller.reset();
        ManualClock::uninstall();
        vellumo::setScannerAlertResponderForTesting(nullptr);
        // A test may have written another configuration, so the standard one is put back for the
        // next.
        testsupport::SaneTestConfig::shared().writeTestConf();
        testsupport::spinFor(std::chrono::milliseconds(20));
    }

    static void rescan() {
        auto* browser = vellumo::zvScannerManager::shared().deviceBrowser();
        // A rescan under way read the configuration before this call.
        EXPECT_TRUE(testsupport::spinUntil([&] { return !browser->isRescanning(); }));
        bool done = false;
        // Connected before the rescan starts, so that a quick finish is not missed.
        auto connection = QObject::connect(browser, &platform::DeviceBrowser::rescanFinished, [&] { done = true; });
        browser->rescan();
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
        // The slot refers to the local flag, so it must not outlive this function.
        QObject::disconnect(connection);
    }

    void openWindow() {
        // A second call shows the same window again instead of building a new one.
        if (!controller) {
            controller = std::make_unique<vellumo::zvScannerWindowController>();
            controller->setUp(&delegate);
        }
        controller->showWindow(nullptr);
    }
    // Needs openWindow() first, as the controller is empty until then.
    vellumo::zvScannerViewController& view() { return *controller->scanViewController(); }
    platform::Window* window() { return controller->window(); }

    int rowOf(const QString& identifier) {
        const auto& objects = view().arrayController()->arrangedObjects();
        for (int row = 0; row < objects.size(); ++row) {
            const auto device = objects[row].value<platform::DevicePointer>();
            if (device && device->identifier() == identifier) return row;
        }
        // No row has this identifier; select() turns this into a test failure.
        return -1;
    }
    std::shared_ptr<platform::ScannerDevice> attachedScanner() { return view().scannerDeviceView()->scannerDevice(); }
    // Selects a device and waits until its session answered.
    void select(const QString& identifier, bool waitForOpen = true) {
        const int row = rowOf(identifier);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(row, 0);
        view().arrayController()->setSelectionIndex(row);
        if (waitForOpen) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return attachedScanner() && attachedScanner()->hasOpenSession(); }));
        }
    }
    // A failing scan of a small page: the test backend's reader is done before
    // the failure is answered (it ends a running reader with pthread_cancel,
    // which can leave a malloc lock taken).
    void failingScanAndWait(const QString& status) {
        scanAndWait({{QStringLiteral("read-return-value"), status},
                     {QStringLiteral("br-x"), QStringLiteral("20")},
                     {QStringLiteral("br-y"), QStringLiteral("20")}});
    }
    void scanAndWait(std::vector<std::pair<QString, QString>> options = {}) {
        view().scannerDeviceView()->setExtraOptions(std::move(options));
        view().scannerDeviceView()->scan();
        // busy has to be set as soon as scan() returns. Otherwise the wait below would end at
        // once, before the scan had begun.
        ASSERT_TRUE(view().busy());
        ASSERT_TRUE(testsupport::spinUntil([&] { return !view().busy(); }, std::chrono::milliseconds(15000)));
        // Turns the event loop a little longer for work queued at the end of the scan.
        testsupport::spinFor(std::chrono::milliseconds(5));
    }
    std::vector<std::string> lines(vellumo::ZvLogLevel level) const { return logs.messages(level); }
    std::size_t count(vellumo::ZvLogLevel level, const std::string& text) const {
        const auto all = logs.messages(level);
        // Counts exact matches of the whole message, not parts of it.
        return std::size_t(std::count(all.begin(), all.end(), text));
    }

    testsupport::LogCapture logs;
    RecordingScannerDelegate delegate;
    ManualClock clock;
    std::vector<SeenAlert> alerts;
    bool answerOK = true;
    // Declared after the delegate, whose address it receives in setUp(), so it would be destroyed
    // before it even without the reset in TearDown.
    std::unique_ptr<vellumo::zvScannerWindowController> controller;
};

}  // namespace scannertest
