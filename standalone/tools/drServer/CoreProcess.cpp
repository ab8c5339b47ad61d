#include "standalone/tools/drServer/CoreProcess.h"

#include "standalone/tools/drServer/ServerIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Tessra::DrServer {

namespace {

// How often end() looks whether the core has exited.
constexpr auto EXIT_POLL = std::chrono::milliseconds(20);
// How long a core above its memory bound has after SIGTERM before SIGKILL: it may go on growing
// meanwhile, so it gets less than a core that is merely told to stop.
constexpr auto OVERSIZE_GRACE = std::chrono::seconds(2);
// Room for the text of /proc/<pid>/statm: seven counts of pages.
constexpr std::size_t STATM_BYTES = 256;
constexpr std::uint64_t MEBIBYTE = 1 << 20;

// The resident memory of the process in bytes: the second count of /proc/<pid>/statm, in pages.
// 0 when it cannot be read, as for a process that has ended.
std::uint64_t residentBytes(pid_t const pid) {
    Fd const file(::open(("/proc/" + std::to_string(pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC));
    char text[STATM_BYTES] = {};
    unsigned long long size = 0;
    unsigned long long resident = 0;
    long const pageBytes = ::sysconf(_SC_PAGE_SIZE);
    if (file.get() < 0 || ::read(file.get(), text, sizeof(text) - 1) <= 0 ||
        std::sscanf(text, "%llu %llu", &size, &resident) != 2 || pageBytes <= 0) {
        return 0;
    }
    return std::uint64_t(resident) * std::uint64_t(pageBytes);
}

// An IPv4 socket address as /proc/net/tcp shows it: the 32 bits of the address in memory order and
// the port in host order, both in upper-case hexadecimal.
std::string procAddress(sockaddr_in const& address) {
    char text[32] = {};
    std::snprintf(text, sizeof(text), "%08X:%04X", unsigned(address.sin_addr.s_addr), unsigned(ntohs(address.sin_port)));
    return text;
}

// The inode of the socket whose own end is `local` and whose other end is `remote`; 0 when none.
unsigned long socketInode(std::string const& local, std::string const& remote) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, own, other, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (own == local && other == remote) {
            return inode;
        }
    }
    return 0;
}

} // namespace

CoreProcess::CoreProcess(Launch const& launch)
    : mGraceSeconds(launch.graceSeconds), mResidentLimit(launch.residentLimit) {
    std::vector<std::string> arguments = launch.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    mPid = ::fork();
    if (mPid == 0) {
        // Only async-signal-safe calls between fork and exec: the core enters the folder it was given
        // by its descriptor, and its standard error is the file opened for it.
        if (::fchdir(launch.folder) != 0 || ::dup2(launch.errors, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (mPid > 0) {
        mStopHook = std::make_unique<Io::StopHook>(endAtStop, this);
    }
}

CoreProcess::~CoreProcess() {
    end(0);
}

void CoreProcess::endAtStop(void* const context) {
    auto const& core = *static_cast<CoreProcess const*>(context);
    pid_t const pid = core.mPid;
    int status = 0;
    // A core reaped already is no child any more, and its number may be another process's.
    if (::waitpid(pid, &status, WNOHANG) != 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    timespec deadline = {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += core.mGraceSeconds;
    for (timespec now = {}; ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 &&
                            (now.tv_sec < deadline.tv_sec ||
                             (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec));) {
        if (::waitpid(pid, &status, WNOHANG) != 0) {
            return;
        }
        timespec const pause = {0, std::chrono::nanoseconds(EXIT_POLL).count()};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void CoreProcess::reap(int const status) {
    mReaped = true;
    mStatus = status;
    mStopHook = nullptr;
}

bool CoreProcess::running() {
    if (mPid <= 0 || mReaped) {
        return false;
    }
    int status = 0;
    pid_t const result = ::waitpid(mPid, &status, WNOHANG);
    if (result == mPid) {
        reap(status);
    } else if (result < 0 && errno != EINTR) {
        // Not our child any more: nothing to wait for and nothing to signal.
        reap(0);
    }
    if (!mReaped) {
        watchMemory();
    }
    return !mReaped;
}

void CoreProcess::watchMemory() {
    // The bound is on what the core really holds, not on its address space: a core built with a
    // sanitizer reserves terabytes of address space for its shadow memory that it never touches.
    if (!mEndCause.empty()) {
        if (std::chrono::steady_clock::now() >= mTerminatedAt + OVERSIZE_GRACE) {
            ::kill(mPid, SIGKILL);
        }
        return;
    }
    std::uint64_t const resident = mResidentLimit == 0 ? 0 : residentBytes(mPid);
    if (resident <= mResidentLimit) {
        return;
    }
    mEndCause = "the slave's render was ended as it held " + std::to_string(resident / MEBIBYTE) +
                " MiB of memory, more than the server's limit of " + std::to_string(mResidentLimit / MEBIBYTE) + " MiB";
    mTerminatedAt = std::chrono::steady_clock::now();
    ::kill(mPid, SIGTERM);
}

void CoreProcess::end(int const graceSeconds) {
    if (!running()) {
        return;
    }
    ::kill(mPid, SIGTERM);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) {
            return;
        }
        std::this_thread::sleep_for(EXIT_POLL);
    }
    if (!running()) {
        return;
    }
    ::kill(mPid, SIGKILL);
    int status = 0;
    while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    reap(status);
}

std::string CoreProcess::exitDescription() const {
    if (mPid <= 0) {
        return "the slave's render could not be started";
    }
    if (!mReaped) {
        return std::string();
    }
    if (!mEndCause.empty()) {
        return mEndCause;
    }
    if (WIFSIGNALED(mStatus)) {
        int const signal = WTERMSIG(mStatus);
        char const* const name = ::strsignal(signal);
        return "the slave's render was ended by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
    }
    int const code = WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : 0;
    if (code == 126 || code == 127) {
        return "the slave's render program could not be run (exit code " + std::to_string(code) + ")";
    }
    return code == 0 ? std::string() : "the slave's render failed with exit code " + std::to_string(code);
}

bool peerIsProcess(int const fd, pid_t const pid) {
    sockaddr_in own = {};
    sockaddr_in peer = {};
    socklen_t ownLength = sizeof(own);
    socklen_t peerLength = sizeof(peer);
    if (pid <= 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || own.sin_family != AF_INET) {
        return false;
    }
    // The peer's socket has the peer's address as its own end and ours as its other end.
    unsigned long const inode = socketInode(procAddress(peer), procAddress(own));
    if (inode == 0) {
        return false;
    }
    std::string const wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        char target[64] = {};
        ssize_t const length = ::readlink(entry.path().c_str(), target, sizeof(target) - 1);
        if (length > 0 && wanted == std::string(target, std::size_t(length))) {
            return true;
        }
    }
    return false;
}

} // namespace Tessra::DrServer
