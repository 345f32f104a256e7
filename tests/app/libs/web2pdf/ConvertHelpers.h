#pragma once

#include <QElapsedTimer>
#include <atomic>
#include <optional>
#include <thread>

#include "app/libs/web2pdf/zvWebToPDF.h"
#include "support/EventLoop.h"

namespace web2pdftest {

struct Conversion {
    std::optional<QByteArray> pdf;
    double seconds = 0;
};

// performSync on a worker thread, as the import tasks call it, while the
// main thread runs the engine.
inline Conversion convert(vellumo::zvWebToPDF& converter, const vellumo::zvWebToPDF::LoadAction& action) {
    Conversion result;
    std::atomic<bool> done{false};
    QElapsedTimer timer;
    timer.start();
    std::thread worker([&] {
        result.pdf = converter.performSync(action);
        done = true;
    });
    testsupport::spinUntil([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    result.seconds = timer.elapsed() / 1000.0;
    return result;
}

}  // namespace web2pdftest
