/*
 * Both helpers poll on the calling thread: each round handles pending Qt events for at most about
 * 10 ms, then sleeps 1 ms, so queued calls and timers get their turn while a test waits.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <functional>

namespace testsupport {

// Runs the main thread's events until the condition holds or the time is up.
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Reached only after the condition failed, so one that already holds returns true without
        // handling events, even with a zero timeout.
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline void spinFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

}  // namespace testsupport
