// Squeezes one file in one built-in mode a number of times and prints each
// wall time: a driver for profilers (perf record) over the real code path.
//   squeeze_once FILE MODE [REPEATS] [THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kits/vellumokit/squeeze/PDFSqueezer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: squeeze_once FILE MODE [REPEATS] [THREADS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto mode = vellumokit::getSqueezeMode(argv[2]);
    if (!mode) return 2;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
    const int threads = argc > 4 ? std::atoi(argv[4]) : 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = vellumokit::PDFSqueezer::squeeze(data, *mode, nullptr, {}, nullptr, threads);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result) return 1;
        std::printf("%.3f s, %zu bytes\n", s, result->size());
    }
    return 0;
}
