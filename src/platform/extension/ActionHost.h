#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/extension/ExtensionRequestHandling.h"
#include "platform/extension/ResultPlacement.h"

namespace platform {

// The host side of a file action run from the command line or a file manager:
// one request per file, one file after another, each with its own result. It
// hands the handler the file, asks the promised PDF of it, shows the progress,
// places the result (ResultPlacement), removes the handler's result folder
// and tells the outcome: one line per file, failures on standard error.
// Runs on the main thread, with the application object alive.
class ActionHost {
public:
    enum class Status { done, noReduction, failed };
    struct FileOutcome {
        Status status = Status::failed;
        std::filesystem::path destination;
        std::string message;
    };

    struct Options {
        std::string programName;
        // Squeezing: a result that is not smaller than its input is not written.
        bool onlySmallerResults = false;
        ResultPlacement::Validator validator;
        // A better description of a failure of this input than the error's own.
        std::function<std::optional<std::string>(const std::filesystem::path& input, const Error& error)>
            describeFailure;
        std::FILE* out = stdout;
        std::FILE* err = stderr;
        // None: a bar when `err` is a terminal.
        std::optional<bool> progressBar;
        // Told on the main thread as each file begins and as it ends.
        std::function<void(const std::string& argument)> fileBegan;
        std::function<void(const std::string& argument, const FileOutcome& outcome)> fileEnded;
    };

    ActionHost(std::shared_ptr<ExtensionRequestHandling> handler, Options options);

    // 0 when every file gave its result (or could not be made smaller), else 1.
    int run(const std::vector<std::string>& arguments);
    FileOutcome process(const std::string& argument);

    // A name for people: control characters shown escaped (TerminalProgress::printable).
    static std::string printable(const std::string& text);

private:
    std::shared_ptr<ExtensionRequestHandling> handler_;
    Options options_;
};

}  // namespace platform
