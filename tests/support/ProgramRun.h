#pragma once

#include "tests/support/TemporaryFolder.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Tessra::Testing {

struct ProgramResult {
    // The exit code, or -1 when the program did not exit normally.
    int exitCode = -1;
    // The signal that ended the program; 0 when it exited.
    int signal = 0;
    std::string standardOutput;
    std::string standardError;
};

// A program running in a child process, with the same arguments as runProgram: the test may
// signal it while it runs. SIGINT, SIGTERM and SIGHUP have their default actions in the child,
// whatever the test's are. A program still running when the object ends is killed.
class StartedProgram {
public:
    StartedProgram(std::string const& program, std::vector<std::string> const& arguments,
                   std::string const& workingDirectory = std::string(),
                   std::vector<std::string> const& environment = {},
                   std::optional<std::string> const& standardInput = std::nullopt);
    ~StartedProgram();
    StartedProgram(StartedProgram const&) = delete;
    StartedProgram& operator=(StartedProgram const&) = delete;

    pid_t pid() const noexcept { return mPid; }

    // Sends the signal to the program (nothing once it has been waited for).
    void signal(int number) const;
    // Sends the signal to each thread of the stopped program, so that the thread that stopped
    // takes it before it runs on: sent to the program, it goes to whichever thread runs first once
    // the program goes on, and the one that stopped could run ahead of it.
    void signalEveryThread(int number) const;

    // Waits until the program stops itself (SIGSTOP), as the test hook of temporary files has it
    // do: "TESSRA_TEST_STOP_AT_TEMPORARY=<pattern>" in its environment stops it at every temporary
    // file of a target whose name the pattern matches, once the file is there. False when the
    // program ended instead.
    bool waitForStop();
    // Lets a stopped program go on (SIGCONT); a signal sent while it was stopped takes effect now.
    void resume() const;

    // Waits for the program's end and collects both output streams.
    ProgramResult wait();

private:
    // Whether the program's end is yet to be collected: until then its number is its own, so it
    // may be signalled and waited for; nothing reaches a number another process may have taken since.
    bool notWaitedFor() const noexcept { return !mWaited && !mEndStatus && mPid > 0; }

    // The child's standard streams go through files in a folder of the run's own.
    TemporaryFolder mStreams{"tessra-program"};
    pid_t mPid = -1;
    bool mWaited = false;
    // The status of a program that ended while waitForStop waited.
    std::optional<int> mEndStatus;
};

// Runs the program with the arguments in `workingDirectory` (the current one when empty), with
// the environment changed by `environment`: "NAME=value" sets a variable, "NAME" removes it; and
// collects both output streams. The program reads `standardInput` (any bytes, NULs included) from
// its standard input and then its end; without it the program shares the caller's standard input.
ProgramResult runProgram(std::string const& program, std::vector<std::string> const& arguments,
                         std::string const& workingDirectory = std::string(),
                         std::vector<std::string> const& environment = {},
                         std::optional<std::string> const& standardInput = std::nullopt);

} // namespace Tessra::Testing
