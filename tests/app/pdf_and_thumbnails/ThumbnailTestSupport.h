#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/WorkspaceFixture.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"
#include "kits/vellumokit/SettingsKeys.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace testsupport {

// Counts the thumbnail renders, where they ran and how many ran at once.
// Shared with the hook, which may outlive the test's frame on a worker.
struct RenderRecorder {
    struct State {
        std::mutex mutex;
        std::vector<std::pair<int, std::uint64_t>> renders;
        std::set<std::thread::id> threads;
        std::thread::id mainThread = std::this_thread::get_id();
        bool onMainThread = false;
        int running = 0;
        int mostAtOnce = 0;
        // When set, a render waits for it before it finishes.
        std::function<void()> hold;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    vellumo::SmartThumbnailList::RenderHook hook() const {
        return [state = state](int row, std::uint64_t identity, bool finished) {
            std::function<void()> hold;
            {
                std::lock_guard lock(state->mutex);
                if (finished) {
                    --state->running;
                    return;
                }
                state->renders.emplace_back(row, identity);
                state->threads.insert(std::this_thread::get_id());
                if (std::this_thread::get_id() == state->mainThread) state->onMainThread = true;
                state->mostAtOnce = std::max(state->mostAtOnce, ++state->running);
                hold = state->hold;
            }
            if (hold) hold();
        };
    }
    int count() const {
        std::lock_guard lock(state->mutex);
        return int(state->renders.size());
    }
    // Renders per row.
    std::map<int, int> perRow() const {
        std::lock_guard lock(state->mutex);
        std::map<int, int> rows;
        for (const auto& render : state->renders) ++rows[render.first];
        return rows;
    }
    int mostAtOnce() const {
        std::lock_guard lock(state->mutex);
        return state->mostAtOnce;
    }
    bool anyOnMainThread() const {
        std::lock_guard lock(state->mutex);
        return state->onMainThread;
    }
};

// The PDF view's stored display mode and fit, as on a fresh installation.
inline void forgetViewSettings() {
    auto& shared = vellumo::UserDefaultsVellumo::shared();
    shared.removeObject("ZRPDFDisplayMode");
    shared.removeObject("ZRPDFAutoScales");
    shared.synchronize();
}

// Leaves the shared settings as a fresh installation has them when it ends.
struct ViewSettingsReset {
    ViewSettingsReset() { forgetViewSettings(); }
    ~ViewSettingsReset() {
        forgetViewSettings();
        vellumo::UserDefaultsVellumo::shared().removeObject(vellumokit::SidebarVisible);
        vellumo::UserDefaultsVellumo::shared().synchronize();
    }
};

// A document window on a real manager with its sidebar shown and a render
// recorder on its thumbnail list from the start.
struct ThumbnailFixture {
    explicit ThumbnailFixture(int pages, bool suspendRenders = false, int windowHeight = 720)
        : workspace((sidebarOn(), pages), false) {
        workspace.window->resize(1000, windowHeight);
        workspace.controller->view();
        list = workspace.controller->pdfTumbnailController();
        list->setRenderHook(recorder.hook());
        list->thumbnailQueue().setSuspended(suspendRenders);
        workspace.window->show();
        WorkspaceFixture::settle();
    }
    ~ThumbnailFixture() {
        list->thumbnailQueue().setSuspended(false);
        // Not waitUntilAllOperationsAreFinished: renders wait for this thread.
        spinUntil([&] { return list->thumbnailQueue().operationCount() == 0; });
        WorkspaceFixture::settle();
    }
    static int sidebarOn() {
        auto& shared = vellumo::UserDefaultsVellumo::shared();
        shared.setBool(vellumokit::SidebarVisible, true);
        shared.synchronize();
        forgetViewSettings();
        return 0;
    }

    // Every render queued so far has finished and its row shows the image.
    bool rendersDone() const {
        return list->thumbnailQueue().operationCount() == 0 && list->pendingThumbnailOps().empty();
    }
    void waitForRenders() {
        ASSERT_TRUE(spinUntil([&] { return rendersDone(); }));
        WorkspaceFixture::settle();
        QApplication::processEvents();
    }

    ViewSettingsReset settingsReset;
    WorkspaceFixture workspace;
    RenderRecorder recorder;
    vellumo::SmartThumbnailList* list = nullptr;
};

inline void sendMouseMove(QWidget* widget, QPoint point) {
    QMouseEvent move(QEvent::MouseMove, QPointF(point), widget->mapToGlobal(QPointF(point)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Where reviewers find the grabs: build/screenshots (under the test's
// binary folder when CTest runs it).
inline QString screenshotPath(const QString& name) {
    const QByteArray base = qgetenv("VELLUMO_TEST_BINARY_DIR");
    QDir dir(base.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(base));
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name);
}

}  // namespace testsupport
