#pragma once

#include <QApplication>

#include "platform/crash/CaughtException.h"

namespace platform {

// The application class of the crash client: an exception that leaves an
// event handler is caught in notify() instead of ending the process through
// Qt, and handed to reportException(). The base reportException() treats it
// as fatal through crashOnException(), which records it as the run's crash
// and ends the process; subclasses may decide otherwise.
class CrashReportingApplication : public QApplication {
    Q_OBJECT
public:
    CrashReportingApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    virtual void reportException(const CaughtException& exception);
    virtual void crashOnException(const CaughtException& exception);
};

}  // namespace platform
