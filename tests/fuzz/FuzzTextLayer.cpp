// libFuzzer target: text layers from a recognition result (scripts/fuzz builds and runs it).
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "fuzz/ActionTargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzztarget::addTextLayers(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
