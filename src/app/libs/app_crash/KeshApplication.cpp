/*
 * Logs an exception locally before the base class handles it, and builds the crash report that is
 * sent for one, so the log keeps a trace of its own.
 */
#include "app/libs/app_crash/KeshApplication.h"

#include "kits/keshkit/KeshLog.h"
#include "platform/crash/SentrySDK.h"

namespace vellumo {

KeshApplication::KeshApplication(int& argc, char** argv) : platform::CrashReportingApplication(argc, argv) {}

void KeshApplication::reportException(const platform::CaughtException& exception) {
    keshkit::KeshLog::sharedObject().warning("Uncatched exception: " + exception.type + ": " + exception.description);
    platform::CrashReportingApplication::reportException(exception);
}

void KeshApplication::crashOnException(const platform::CaughtException& exception) {
    platform::SentryException report;
    report.type = exception.type;
    report.value = exception.description;
    report.mechanism = "qt_event";
    // Marks the report as unhandled because no handler caught the exception, although the process
    // carries on.
    report.handled = false;
    platform::SentrySDK::captureException(std::move(report));
}

}  // namespace vellumo
