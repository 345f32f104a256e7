#pragma once

#include "platform/crash/CrashReportingApplication.h"

namespace vellumo {

// The application class: an exception that leaves an event handler is
// logged, reported to the crash service, and the application goes on.
class KeshApplication : public platform::CrashReportingApplication {
    Q_OBJECT
public:
    KeshApplication(int& argc, char** argv);

    void reportException(const platform::CaughtException& exception) override;
    // Reports the exception and returns: the process is not ended.
    void crashOnException(const platform::CaughtException& exception) override;
};

}  // namespace vellumo
