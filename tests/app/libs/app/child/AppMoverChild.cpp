// The start-up modes of the application as a child process of the tests:
// `--install-copy` and `--relaunch-after` as the program runs them, and
// `--install-copy-into-home HOME SOURCE DESTINATION` for a copy into a test
// home. Whatever a mode leaves of the command line is printed, one line each.
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstring>

#include "app/libs/app/AppMover.h"

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--install-copy-into-home") == 0) {
        QString error;
        const int status = vellumo::AppMover::installCopy(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                                                          QString::fromLocal8Bit(argv[2]), ::getuid(), ::getgid(), &error);
        if (status != 0) std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return status;
    }
    if (const auto status = vellumo::AppMover::runEarlyMode(argc, argv)) return *status;
    for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
}
