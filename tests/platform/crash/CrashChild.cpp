// A program that starts the crash client and then dies in the way its second
// argument names, so that a test can look at what it left behind.
//   crash_child <record folder> segv|segv-in-session|terminate|exception
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/crash/CrashReportingApplication.h"
#include "platform/crash/SentrySDK.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* folder = argv[1];
    const char* mode = argv[2];
    platform::SentrySDK::start([&](platform::SentryOptions& options) {
        // Nothing listens there: the child only has to leave its record.
        options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/7";
        options.releaseName = "de.marrowin.Vellumo@1.0+7";
        options.environment = "linux";
        options.crashRecordFolder = folder;
        options.enableAutoSessionTracking = std::strcmp(mode, "segv-in-session") == 0;
    });
    platform::SentrySDK::setUser(platform::SentryUser{"child-user"});

    if (std::strncmp(mode, "segv", 4) == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(mode, "terminate") == 0) {
        throw std::runtime_error("nobody catches this");
    } else if (std::strcmp(mode, "exception") == 0) {
        platform::CrashReportingApplication app(argc, argv);
        QTimer::singleShot(0, [] { throw std::runtime_error("thrown in an event handler"); });
        return app.exec();
    }
    return 3;
}
