#pragma once

#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/string/String.h"

#include <semaphore.h>

namespace Tessra {

// A counting event shared by name between the processes of one user (a named POSIX semaphore,
// readable and writable by its owner only; another user's event of the same name is another
// event). Closing the object leaves the name and its count in the system, so a process that opens
// the name later finds the sets nobody has waited for yet.
class InterprocessEvent : public Noncopyable {
public:
    enum class CreateMode {
        CreateOrOpen = 0,
        CreateNew = 1,
        OpenExisting = 2,
    };

    // Opens or creates the event named by 1 to 30 characters; throws an Exception otherwise.
    InterprocessEvent(String const& name, CreateMode mode);
    ~InterprocessEvent();

    // Adds one to the count; a failure is not reported.
    void set();

    // Takes one from the count, waiting without limit when timeoutMs is empty. False when the
    // time-out passed first or the wait failed.
    bool wait(Optional<long long> timeoutMs);

private:
    sem_t* mHandle = nullptr;
};

} // namespace Tessra
