#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Tessra::Testing {

struct ChildResult {
    // The exit code, or -1 when the child did not exit normally.
    int exitCode = -1;
    // The signal that ended the child; 0 when it exited.
    int signal = 0;
    std::string standardError;
};

// Runs the tests of this program that match `filter` (disabled ones included) in a new process
// whose environment lacks `unsetVariables` and has `setVariables` (name, value), and collects its
// standard error.
ChildResult runTestsInChild(std::string const& filter, std::vector<std::string> const& unsetVariables,
                            std::vector<std::pair<std::string, std::string>> const& setVariables = {});

} // namespace Tessra::Testing
