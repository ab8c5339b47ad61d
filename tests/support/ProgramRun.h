#pragma once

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
// the extra environment variables ("NAME=value") added, and collects both output streams.
ProgramResult runProgram(std::string const& program, std::vector<std::string> const& arguments,
                         std::string const& workingDirectory = std::string(),
                         std::vector<std::string> const& environment = {});

} // namespace Tessra::Testing
