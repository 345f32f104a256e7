#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/action/CommonActionRequestHandler.h"

namespace vellumo {

// The main of the three action programs (vellumo-squeeze, vellumo-ocr,
// vellumo-pdfa FILE…): the program is the host of its request handler. It
// reads the arguments, runs one request per file and places the results
// beside the files or, with `ActionReplace`, in their place.
class ActionProgram {
public:
    struct Description {
        std::string programName;   // "vellumo-squeeze"
        std::string summary;       // "Makes PDF files and images smaller."
        std::string resultSuffix;  // ".min.pdf"
        bool onlySmallerResults = false;
        std::function<std::shared_ptr<CommonActionRequestHandler>()> makeHandler;
        std::string title;  // "Recognise Text": the action's name in notifications
    };

    static int run(int argc, char** argv, const Description& description);

    // What the arguments ask for. Files come after the options or after "--";
    // an argument that starts with "-" before "--" and is no option is refused.
    struct Arguments {
        enum class Command { process, help, version, installFileManagerActions, usageError };
        Command command = Command::process;
        std::vector<std::string> files;
        std::string error;
    };
    static Arguments parse(const std::vector<std::string>& arguments);
    static std::string usage(const Description& description);
};

}  // namespace vellumo
