#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/core/PlatformLog.h"

namespace platform {

bool MainQueue::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void MainQueue::async(std::function<void()> block) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        platformLog(kPlatformLogWarning, "MainQueue: no application object, block dropped");
        return;
    }
    QMetaObject::invokeMethod(app, [block = std::move(block)] { block(); }, Qt::QueuedConnection);
}

void MainQueue::sync(const std::function<void()>& block) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || isMainThread()) {
        block();
        return;
    }
    QMetaObject::invokeMethod(app, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

std::function<void(std::function<void()>)> MainQueue::executor() {
    return [](std::function<void()> block) { MainQueue::async(std::move(block)); };
}

}  // namespace platform
