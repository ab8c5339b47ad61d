#include "base/io/StopCleanup.h"

#include "base/common/Exception.h"
#include "base/io/DescriptorRemoval.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

struct StopEntry {
    // Null for an entry to remove.
    StopFunction function = nullptr;
    void* context = nullptr;
    StopRegistration::Kind kind = StopRegistration::Kind::OWNED_FOLDER;
    int folder = -1;
    std::string name;
    int own = -1;
    // A private folder judged the run's own (StopRegistration::confirm).
    bool confirmed = false;
    StopEntry* previous = nullptr;
    StopEntry* next = nullptr;
};

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SIGNAL_COUNT = int(sizeof(STOP_SIGNALS) / sizeof(STOP_SIGNALS[0]));
// How often a stop empties a private folder that something else keeps from being removed.
constexpr int OWNED_FOLDER_ATTEMPTS = 8;

// The registered entries, the latest first. A thread changes the list only with the stop signals
// blocked and the spin lock taken; the handler takes the same lock and keeps it, so it never sees
// the list half changed, never waits for the thread it interrupted (that thread has the signals
// blocked), and nothing is registered or released once a stop has begun.
std::atomic_flag gListLock = ATOMIC_FLAG_INIT;
StopEntry* gFirst = nullptr;

// How many entries are registered, which signals this code handles and the process that
// installed the handler; under gInstallLock (the handler reads gOwner, set before it is installed).
std::mutex gInstallLock;
int gRegistered = 0;
bool gHandled[SIGNAL_COUNT] = {};
std::atomic<pid_t> gOwner{0};

// The thread that carries out the stop; 0 until a stop begins.
std::atomic<pid_t> gStoppingThread{0};

pid_t currentThread() noexcept {
    return pid_t(::syscall(SYS_gettid));
}

// Removes a private folder with everything in it. The other threads go on while the handler runs,
// and one may just be making a file there: the folder is emptied once more when that keeps it.
// Once it is gone, no file can be made in it any more. Its name is removed only while it names the
// folder held: one that another user put there since stays. A folder not yet judged the run's own
// is removed only while it is empty and shows this user as its owner, as the folder just made does.
void removeOwnedFolder(StopEntry const& entry) noexcept {
    if (!entry.confirmed) {
        if (showsThisUser(entry.own)) {
            removeEmptyFolderIfHeld(entry.folder, entry.name.c_str(), entry.own);
        }
        return;
    }
    for (int attempt = 0; attempt < OWNED_FOLDER_ATTEMPTS; ++attempt) {
        removeContentsAt(entry.own);
        if (!namesHeldFolder(entry.folder, entry.name.c_str(), entry.own) ||
            ::unlinkat(entry.folder, entry.name.c_str(), AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) {
            return;
        }
    }
}

// Step 1 of a stop: the hooks, so that a child process that writes into a registered folder has
// ended before the folder goes. Step 2: the private folders with everything in them, the
// temporary files in theirs. Step 3: the folders made for sets of files, the latest made (the
// innermost) first, once step 2 has emptied them.
void removeEverything() noexcept {
    using Kind = StopRegistration::Kind;
    for (StopEntry const* entry = gFirst; entry != nullptr; entry = entry->next) {
        if (entry->function != nullptr) {
            entry->function(entry->context);
        }
    }
    for (Kind const kind : {Kind::OWNED_FOLDER, Kind::MADE_FOLDER}) {
        for (StopEntry const* entry = gFirst; entry != nullptr; entry = entry->next) {
            if (entry->function != nullptr || entry->kind != kind) {
                continue;
            }
            if (kind == Kind::OWNED_FOLDER) {
                removeOwnedFolder(*entry);
            } else {
                removeEmptyFolderIfHeld(entry->folder, entry->name.c_str(), entry->own);
            }
        }
    }
}

// Ends the process with the signal's default action: blocked while the handler runs, the signal
// raised again takes effect as the handler returns.
void endBy(int const signal) noexcept {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Only async-signal-safe calls. The three signals are blocked on the thread while it runs.
void onStopSignal(int const signal) {
    int const savedError = errno;
    pid_t const thread = currentThread();
    pid_t stopping = 0;
    if (gStoppingThread.compare_exchange_strong(stopping, thread)) {
        // A forked child that has not yet started another program shares its parent's list.
        if (::getpid() == gOwner.load()) {
            while (gListLock.test_and_set(std::memory_order_acquire)) {
            }
            removeEverything();
        }
        endBy(signal);
    } else if (stopping == thread) {
        endBy(signal);
    } else {
        // Another thread carries out the stop and ends the process.
        for (;;) {
            ::pause();
        }
    }
    errno = savedError;
}

// The first registration installs the handler, for the signals whose action is the default.
void retainHandlers() {
    std::lock_guard<std::mutex> const guard(gInstallLock);
    if (gRegistered++ > 0) {
        return;
    }
    gOwner.store(::getpid());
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

// The last registration released puts the default action back, unless the program has changed it
// since.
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

// Under the list's lock.
void link(StopEntry* const entry) noexcept {
    entry->next = gFirst;
    if (gFirst != nullptr) {
        gFirst->previous = entry;
    }
    gFirst = entry;
}

void unlink(StopEntry* const entry) noexcept {
    if (entry->previous != nullptr) {
        entry->previous->next = entry->next;
    } else {
        gFirst = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->previous = entry->previous;
    }
}

} // namespace

// A stop that has begun keeps the list's lock: the thread then waits here until the process ends.
UndividedByStop::UndividedByStop() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int const signal : STOP_SIGNALS) {
        sigaddset(&stops, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &stops, &mPrevious);
    while (gListLock.test_and_set(std::memory_order_acquire)) {
        ::sched_yield();
    }
}

UndividedByStop::~UndividedByStop() {
    gListLock.clear(std::memory_order_release);
    ::pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
}

StopRegistration::StopRegistration(Kind const kind, int const folder, std::string const& name,
                                   std::function<int(int& own)> const& make, FilePath const& shown)
    : mEntry(std::make_unique<StopEntry>()) {
    mEntry->kind = kind;
    mEntry->folder = folder;
    mEntry->name = name;
    retainHandlers();
    int error = 0;
    {
        UndividedByStop const change;
        error = make(mEntry->own);
        if (error == 0) {
            link(mEntry.get());
        }
    }
    if (error != 0) {
        releaseHandlers();
        throw Exception::fileAccess(shown, error);
    }
}

StopRegistration::StopRegistration(StopFunction const function, void* const context)
    : mEntry(std::make_unique<StopEntry>()) {
    mEntry->function = function;
    mEntry->context = context;
    retainHandlers();
    UndividedByStop const change;
    link(mEntry.get());
}

void StopRegistration::confirm() noexcept {
    UndividedByStop const change;
    mEntry->confirmed = true;
}

StopRegistration::~StopRegistration() {
    {
        UndividedByStop const change;
        unlink(mEntry.get());
    }
    releaseHandlers();
}

} // namespace Tessra::Io::Detail
