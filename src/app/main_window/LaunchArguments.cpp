/*
 * Turns the program's arguments into a LaunchRequest or an early outcome. parse walks them once
 * from left to right: options set a flag or end the walk, and other non-empty arguments go through
 * address, which picks between a file URL and the text as written. Nothing is kept between calls,
 * but the result depends on which files exist at that moment.
 */
#include "app/main_window/LaunchArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace vellumo {

LaunchArguments::Result LaunchArguments::parse(const QStringList& arguments, const QString& workingDirectory) {
    Result result;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // A lone "-" is not an option here: it goes on to address like a file name.
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            if (argument == QLatin1String("--")) {
                optionsEnded = true;
            } else if (argument == QLatin1String("--service")) {
                result.request.service = true;
            } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                // The first such option settles the outcome: "--help --bad" gives help, while
                // "--bad --help" is a usage error.
                result.outcome = Outcome::help;
                return result;
            } else if (argument == QLatin1String("--version")) {
                result.outcome = Outcome::version;
                return result;
            } else {
                result.outcome = Outcome::usageError;
                result.message = QStringLiteral("unknown option %1").arg(argument);
                return result;
            }
            continue;
        }
        // Resolved against the working directory, an empty name would yield that directory itself.
        if (argument.isEmpty()) continue;
        result.request.addresses.push_back(address(argument, workingDirectory));
    }
    return result;
}

QString LaunchArguments::address(const QString& argument, const QString& workingDirectory) {
    const QString path = QDir(workingDirectory).absoluteFilePath(argument);
    const QFileInfo file(path);
    // With working directory /home/u, "a/../b.pdf" becomes the file URL of /home/u/b.pdf, whether
    // or not that file exists.
    if (!hasScheme(argument) || file.exists()) {
        return QUrl::fromLocalFile(QDir::cleanPath(file.absoluteFilePath())).toString(QUrl::FullyEncoded);
    }
    return argument;
}

bool LaunchArguments::hasScheme(const QString& text) { return !schemeAsWritten(text).isEmpty(); }

QString LaunchArguments::schemeAsWritten(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch match = scheme.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString LaunchArguments::usage() {
    return QStringLiteral(
        "usage: vellumo [--service] [--] [FILE|URL]...\n"
        "Opens PDF files as documents; images, web pages, HTML files and e-mail\n"
        "messages each become a new document. A running Vellumo takes them over.\n"
        "  --service   a new document from what the clipboard holds\n"
        "  --          what follows are files or addresses, even when they start with -\n"
        "  --help      this text\n"
        "  --version   the version\n");
}

}  // namespace vellumo
