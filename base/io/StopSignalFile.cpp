#include "base/io/StopSignalFile.h"

#include "base/common/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace Tessra::Io::Detail {

struct StopSignalFile::Node {
    std::string path;
    Node* previous = nullptr;
    Node* next = nullptr;
};

namespace {

using Node = StopSignalFile::Node;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};
constexpr int SIGNAL_COUNT = int(sizeof(STOP_SIGNALS) / sizeof(STOP_SIGNALS[0]));

// The registered files. A thread changes the list only with both signals blocked and the spin lock
// taken; the handler takes the same lock, so it never sees the list half changed, and it never waits
// for a thread it interrupted (that thread has the signals blocked).
std::atomic_flag gListLock = ATOMIC_FLAG_INIT;
Node* gFirst = nullptr;

// How many files are registered, and which signals this code handles; under gInstallLock.
std::mutex gInstallLock;
int gRegistered = 0;
bool gHandled[SIGNAL_COUNT] = {};

void takeListLock() noexcept {
    while (gListLock.test_and_set(std::memory_order_acquire)) {
    }
}

// Only async-signal-safe calls: the spin lock, unlink, sigaction and raise.
void onStopSignal(int const signal) {
    int const savedError = errno;
    takeListLock();
    // The lock stays taken: no file is made or forgotten until the process has ended.
    for (Node const* node = gFirst; node != nullptr; node = node->next) {
        ::unlink(node->path.c_str());
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs: the default action ends the process as the handler returns.
    ::raise(signal);
    errno = savedError;
}

// The first file registered installs the handler, for the signals whose action is the default.
void retainHandlers() {
    std::lock_guard<std::mutex> const guard(gInstallLock);
    if (gRegistered++ > 0) {
        return;
    }
    for (int index = 0; index < SIGNAL_COUNT; ++index) {
        struct sigaction current = {};
        if (::sigaction(STOP_SIGNALS[index], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        for (int const other : STOP_SIGNALS) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        gHandled[index] = ::sigaction(STOP_SIGNALS[index], &action, nullptr) == 0;
    }
}

// The last file forgotten puts the default action back, unless the program has changed it since.
void releaseHandlers() {
    std::lock_guard<std::mutex> const guard(gInstallLock);
    if (--gRegistered > 0) {
        return;
    }
    for (int index = 0; index < SIGNAL_COUNT; ++index) {
        struct sigaction current = {};
        if (!gHandled[index] || ::sigaction(STOP_SIGNALS[index], nullptr, &current) != 0) {
            continue;
        }
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == onStopSignal) {
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            ::sigaction(STOP_SIGNALS[index], &fallback, nullptr);
        }
        gHandled[index] = false;
    }
}

// The list's lock, taken with both signals blocked on this thread.
class ListChange {
public:
    ListChange() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int const signal : STOP_SIGNALS) {
            sigaddset(&stops, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &stops, &mPrevious);
        takeListLock();
    }
    ~ListChange() {
        gListLock.clear(std::memory_order_release);
        ::pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
    }
    ListChange(ListChange const&) = delete;
    ListChange& operator=(ListChange const&) = delete;

private:
    sigset_t mPrevious;
};

} // namespace

StopSignalFile::StopSignalFile(FilePath const& path, FilePath const& shownPath) : mNode(std::make_unique<Node>()) {
    mNode->path = path.platformStr().cStr();
    retainHandlers();
    int error = 0;
    {
        ListChange const change;
        int const descriptor = ::open(mNode->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            mNode->next = gFirst;
            if (gFirst != nullptr) {
                gFirst->previous = mNode.get();
            }
            gFirst = mNode.get();
        } else {
            error = errno;
        }
    }
    if (error != 0) {
        releaseHandlers();
        throw Exception::fileAccess(shownPath, error);
    }
}

StopSignalFile::~StopSignalFile() {
    {
        ListChange const change;
        if (mNode->previous != nullptr) {
            mNode->previous->next = mNode->next;
        } else {
            gFirst = mNode->next;
        }
        if (mNode->next != nullptr) {
            mNode->next->previous = mNode->previous;
        }
    }
    releaseHandlers();
}

} // namespace Tessra::Io::Detail
