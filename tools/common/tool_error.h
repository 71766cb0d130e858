// Failures that end the program, each with the exit code it is reported with.
#pragma once

#include <stdexcept>
#include <string>

namespace wexlor_cli {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitUsage = 2,         // the command line is wrong
    kExitInput = 3,         // the input cannot be opened or is not a usable capture
    kExitDamagedInput = 4,  // the input ends early or is damaged; what came before was processed
    kExitOutput = 5,        // the output cannot be written
    kExitLibrary = 6,       // the library answered in a way a correct host cannot recover from
};

// Carries the one-line message shown to the user (without the program name) and the exit code.
class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

// The reader of standard output (or of a pipe given as OUTPUT) went away, as when the output is
// piped into `tshark -c 5`. Like tshark and editcap the tool then stops quietly, with exit 0.
class BrokenPipe : public std::runtime_error {
public:
    BrokenPipe() : std::runtime_error("the reader of the output went away") {}
};

}  // namespace wexlor_cli
