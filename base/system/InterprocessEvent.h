#pragma once

#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/string/String.h"
#include "base/system/EventFile.h"

namespace Tessra {

// A counting event shared by name between the processes of one user: a named POSIX semaphore under
// the name given, readable and writable by its owner only, so that any program opens it with
// sem_open of the same name. Where another user holds the name (their event, or anything else they
// placed under it), this user's event is under the name followed by "." and the user's number
// instead; name() says which. Any user may take that name as well: where other users hold both,
// the event cannot be had, and the message names both. What lies under a name is looked at before it
// is used (EventFile.h): this user's file that is no event is refused with a message naming it, and
// a file that leaves the name while it is opened (a waiter that removes the event and makes it anew)
// is passed over for the one under the name, a few times at most. Closing the object leaves
// the name and its count in the system, so a process that opens the name later finds the sets
// nobody has waited for yet.
class InterprocessEvent : public Noncopyable {
public:
    enum class CreateMode {
        CreateOrOpen = 0,
        CreateNew = 1,
        OpenExisting = 2,
    };

    // Opens or creates the event named by 1 to 30 characters without a '/'; throws an Exception
    // otherwise, and when no event of this user can be had under the name or its own name, or the
    // name keeps changing while it is opened.
    InterprocessEvent(String const& name, CreateMode mode);

    // Adds one to the count; a failure is not reported.
    void set();

    // Takes one from the count, waiting without limit when timeoutMs is empty. False when the
    // time-out passed first or the wait failed.
    bool wait(Optional<long long> timeoutMs);

    // The name the event is under: the name given, or this user's own name of it.
    String const& name() const noexcept { return mName; }

private:
    Detail::EventFile mFile;
    String mName;
};

} // namespace Tessra
