// libFuzzer target: a document read from bytes (scripts/fuzz builds and runs it).
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "fuzz/DocumentReadTarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The manager posts its notifications to the main queue.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzztarget::readDocument(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Deliver what the manager posted, so nothing piles up between inputs.
    QCoreApplication::sendPostedEvents();
    return 0;
}
