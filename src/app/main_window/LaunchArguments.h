#pragma once

#include <QString>
#include <QStringList>

#include "app/main_window/LaunchRequest.h"

namespace vellumo {

// The command line of the application:  vellumo [--service] [--] [FILE|URL]…
// An existing file wins over reading its name as an address, so a file named
// "http:x" opens as that file; any other argument with a scheme is an
// address; everything else is a file name, made absolute against the
// working directory (a missing file is reported when it is opened).
class LaunchArguments {
public:
    enum class Outcome { run, help, version, usageError };

    struct Result {
        Outcome outcome = Outcome::run;
        LaunchRequest request;
        QString message;  // the usage error
    };

    // The arguments without the program's name.
    static Result parse(const QStringList& arguments, const QString& workingDirectory);
    // The address of one file or address argument.
    static QString address(const QString& argument, const QString& workingDirectory);
    // Whether the text starts with a URL scheme and its ":".
    static bool hasScheme(const QString& text);
    // The scheme as written (letter case kept), or empty.
    static QString schemeAsWritten(const QString& text);

    static QString usage();
};

}  // namespace vellumo
