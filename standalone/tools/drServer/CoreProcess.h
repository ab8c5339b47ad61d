#pragma once

#include "base/io/StopCleanup.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Tessra::DrServer {

// The slave core of one frame: a child process of the server, reaped exactly once. Signals go to
// it only while it has not been reaped, so they never reach a process that took its number later.
// Its resident memory is watched whenever it is polled: a core that holds more than its bound is
// ended. A stop signal of the server ends the core as end(graceSeconds) does before the server
// ends (a hook of the one stop handler, Io::StopHook), so that no core outlives its work folder.
// Used by the server's one thread.
class CoreProcess {
public:
    struct Launch {
        std::vector<std::string> arguments;
        // The core's working folder, opened: its log file and its results land there, in the folder
        // the server made, whatever its name comes to hold.
        int folder = -1;
        // The file that receives the core's standard error, opened for writing.
        int errors = -1;
        // The bound of the core's resident memory in bytes; 0 for none.
        std::uint64_t residentLimit = 0;
        // How long the core has after SIGTERM when the server is stopped.
        int graceSeconds = 0;
    };

    // Starts the program; running() is false when it could not be forked.
    explicit CoreProcess(Launch const& launch);
    // Ends the core (end()) when it still runs.
    ~CoreProcess();
    CoreProcess(CoreProcess const&) = delete;
    CoreProcess& operator=(CoreProcess const&) = delete;

    pid_t pid() const noexcept { return mPid; }
    // Reaps the core when it has exited; true while it runs. A core found above its memory bound is
    // sent SIGTERM, and SIGKILL by a later poll when it outlives its grace.
    bool running();
    // SIGTERM, then SIGKILL when it has not exited `graceSeconds` later; reaps it. Nothing for a core
    // that has been reaped already.
    void end(int graceSeconds);
    // How the core ended, for the master: "" while it runs or after exit code 0.
    std::string exitDescription() const;
    // Whether the memory watchdog ended the core (exitDescription() then says why).
    bool endedByServer() const noexcept { return !mEndCause.empty(); }

private:
    // The stop hook: ends the core as end(graceSeconds) does, with async-signal-safe calls only.
    static void endAtStop(void* context);
    void reap(int status);
    // The watchdog's step: ends a core whose resident memory is above the bound.
    void watchMemory();

    pid_t mPid = -1;
    int mGraceSeconds = 0;
    // While the core has not been reaped.
    std::unique_ptr<Io::StopHook> mStopHook;
    bool mReaped = false;
    int mStatus = 0;
    std::uint64_t mResidentLimit = 0;
    // Why the watchdog ended the core ("" when it did not), and when it sent SIGTERM.
    std::string mEndCause;
    std::chrono::steady_clock::time_point mTerminatedAt;
};

// Whether the connected socket `fd` (accepted by this process) is held at its other end by the
// process `pid`: the peer's socket is looked up in the system's TCP table and among the process's
// descriptors. Linux only (/proc).
bool peerIsProcess(int fd, pid_t pid);

} // namespace Tessra::DrServer
