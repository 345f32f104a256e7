// libFuzzer target: a document read from bytes (scripts/fuzz builds and runs it).
#include <cstdint>
#include <cstdlib>

#include "fuzz/DocumentReadTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzztarget::readDocument(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
