#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace Tessra::Io {

// What SIGINT, SIGTERM and SIGHUP (Ctrl-C, a kill, a closed terminal) do in this program: one
// handler calls the registered hooks, removes every registered private folder with everything in
// it (those of temporary files among them, TemporaryFile.h) and the folders that an unfinished set
// of files made, and then ends the process with the signal's own action (the default action
// restored and the signal raised again), whoever registered first. No other code handles these
// signals; what must react to a stop (a child process to end, say) registers a hook here.
//
// While anything is registered, the process handles each of the three signals whose action is the
// default; a signal that is ignored (a run under nohup) or has a handler of a host's own is left
// alone, and the last registration released puts the default action back. Entries are made
// together with their registration, in one step that no stop signal divides, so that none ever
// exists unregistered. Any thread may register and release; the handler removes through the
// descriptors of the folders that hold the entries (DescriptorRemoval.h), by name, so a folder
// renamed or swapped for a link meanwhile cannot lead it elsewhere. A child process forked and not
// yet started on another program removes nothing of its parent's.

// A function that a stop calls before anything is removed. It makes only async-signal-safe calls,
// runs on whichever thread took the signal, and may not register or release anything.
using StopFunction = void (*)(void* context);

namespace Detail {

struct StopEntry;

// One registered entry; released (not removed) when the object ends.
class StopRegistration : public Noncopyable {
public:
    enum class Kind {
        // A private folder, removed with everything in it through its own descriptor once confirm()
        // has said it is the run's own; until then only while it is empty and shows this user as
        // its owner: a folder another user put in its place before it was opened stays.
        OWNED_FOLDER,
        // A folder made for a set of files, removed when it is empty and its name still names the
        // folder made; the latest made goes first.
        MADE_FOLDER,
    };

    // Makes the entry `name` in the folder of the descriptor `folder` by calling `make` with the
    // stop signals blocked and the registry locked, and registers it. `make` makes system calls
    // alone and throws nothing; it returns 0, or the errno of its failure, which is thrown as
    // Exception::fileAccess naming `shown`; it sets its
    // argument to the made folder's own descriptor, which its owner closes after the registration
    // ends. Both descriptors stay open while the entry is registered.
    StopRegistration(Kind kind, int folder, std::string const& name, std::function<int(int& own)> const& make,
                     FilePath const& shown);
    // Registers a hook.
    StopRegistration(StopFunction function, void* context);
    ~StopRegistration();

    // The private folder made has been judged the run's own: a stop removes it with everything in it.
    void confirm() noexcept;

private:
    std::unique_ptr<StopEntry> mEntry;
};

// A step that no stop signal divides, as the renames of a set of files (StagedFiles.h): while the
// object lives the stop signals are blocked on this thread and the registry is locked, so that a
// stop that another thread takes meanwhile waits for the step's end before it removes anything, and
// a stop that has begun keeps the step from starting (the thread then waits here until the process
// ends). The step makes no registration and releases none; it is short, since other threads that
// register or release wait for it, and it makes system calls alone: it allocates nothing and
// throws nothing, since the handler that waits for it may have interrupted another thread inside
// the allocator, holding a lock that the step would then wait for without end.
class UndividedByStop : public Noncopyable {
public:
    UndividedByStop();
    ~UndividedByStop();

private:
    sigset_t mPrevious;
};

} // namespace Detail

// A hook that every stop signal calls while it lives (see StopFunction).
class StopHook : public Noncopyable {
public:
    StopHook(StopFunction function, void* context) : mRegistration(function, context) {}

private:
    Detail::StopRegistration mRegistration;
};

} // namespace Tessra::Io
