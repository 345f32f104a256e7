/*
 * Turns an exception that escapes a Qt event handler into a recorded crash: notify describes it
 * while it is still being handled, then passes it to virtual methods whose default ends the
 * process.
 */
#include "platform/crash/CrashReportingApplication.h"

#include "platform/crash/CrashRecorder.h"
#include "platform/crash/SentrySDK.h"

namespace platform {

CrashReportingApplication::CrashReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CrashReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        CaughtException caught = CaughtException::current();
        try {
            reportException(caught);
        } catch (...) {
            // A report that throws must not take the event loop down either.
        }
        // Reached when reporting returns or throws; the event then counts as not handled.
        return false;
    }
}

void CrashReportingApplication::reportException(const CaughtException& exception) { crashOnException(exception); }

void CrashReportingApplication::crashOnException(const CaughtException& exception) {
    std::string text = "Uncaught exception " + exception.type + ": " + exception.description;
    // Comes first because the next call does not return.
    SentrySDK::flush(std::chrono::milliseconds(2000));
    CrashRecorder::terminateWithRecord(text.c_str());
}

}  // namespace platform
