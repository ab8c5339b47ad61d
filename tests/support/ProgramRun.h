#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Tessra::Testing {

struct ProgramResult {
    // The exit code, or -1 when the program did not exit normally.
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs the program with the arguments in `workingDirectory` (the current one when empty), with
// the environment changed by `environment`: "NAME=value" sets a variable, "NAME" removes it; and
// collects both output streams. The
// program reads `standardInput` (any bytes, NULs included) from its standard input and then its
// end; without it the program shares the caller's standard input.
ProgramResult runProgram(std::string const& program, std::vector<std::string> const& arguments,
                         std::string const& workingDirectory = std::string(),
                         std::vector<std::string> const& environment = {},
                         std::optional<std::string> const& standardInput = std::nullopt);

} // namespace Tessra::Testing
