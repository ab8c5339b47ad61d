#pragma once

#include "base/common/Array.h"
#include "base/common/Flags.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

// How a child process is started; every process is started the same way at present.
enum class ProcessFlags : unsigned {
    None = 0,
};

// A child process started from a program file. The object does not notice the child's end by
// itself: running() asks the system, terminate() and the destructor wait for it.
class Process {
public:
    // Starts program with the arguments. A program that cannot be started ends its child at once
    // with status 127; a failed fork leaves the object without a child.
    Process(FilePath const& program, Array<String> const& arguments, Flags<ProcessFlags> flags = {});

    Process(Process&& other) noexcept;
    // The child this object had is no longer tracked (not waited for).
    Process& operator=(Process&& other) noexcept;
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;

    // Waits for a child that still exists.
    ~Process();

    // Whether there is a child that can be signalled (an ended child not yet waited for counts).
    bool running() const;

    // Waits until the child ends and returns its exit status, minus the signal number that ended
    // it, or -1 without a child or for any other outcome. Sends no signal.
    int terminate();

    int pid() const noexcept { return mPid; }

private:
    int mPid = 0;
};

} // namespace Tessra
