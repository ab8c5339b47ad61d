#pragma once

#include "base/common/Object.h"

#include <semaphore.h>

#include <string>

namespace Tessra::Detail {

// The file of a named POSIX semaphore in the shared-memory folder ("/dev/shm/sem.<name>", as the
// system's own sem_open lays it out), opened and mapped without trusting what lies there: any local
// user may place a file, a folder or a link under the name. A file is mapped only when it is a
// regular file of this user with no other name (a name of the form of sem_open's temporary one,
// SemOpenTemporaries.h, is waited for a short while, as a waiter's sem_open removes it at once after
// it links the file under the event's name), that no other user may write (GroupMembers.h), and that holds
// a semaphore as sem_open makes one (SemaphoreContent.h), judged by its size and its bytes before
// anything is written into it: no access through the mapping falls past its end, no post or wait
// meets a value that makes the C library abort, and a post wakes the waiters of other processes.
class EventFile : public Noncopyable {
public:
    // What lies under a name.
    enum class Found {
        // Nothing: the name is free.
        Nothing,
        // This user's event, now mapped.
        Event,
        // Whatever another user owns (a file, a folder, a link): not this user's to use or judge.
        OtherUsers,
        // This user's file that left the name after it was opened (removed, or another file made
        // under the name): the name is to be opened again.
        Replaced,
    };

    // The path of the event `name` (no '/' in it).
    static std::string pathOf(std::string const& name);

    ~EventFile();

    // Maps the event under `path` when one is there. Throws Exception naming the path when this
    // user's file there is no event (a folder, a link, a file of more than one name besides sem_open's
    // temporary one, of another size or of other bytes than an event's, one that other users may
    // write) or cannot be opened.
    Found open(std::string const& path);

    // Makes a new event with a count of 0 under `path` and maps it; the file appears whole under its
    // name, so that a process that opens the name never finds a half-made one. False when the name
    // was taken first. Throws Exception naming what failed when it cannot be made: the file in the
    // shared-memory folder, /proc through which it is linked, or the link under the name.
    bool create(std::string const& path);

    // The mapped semaphore; null until open or create mapped one.
    sem_t* semaphore() const noexcept { return mSemaphore; }

private:
    // Maps the semaphore at the start of the open file.
    void map(int descriptor, std::string const& path);

    sem_t* mSemaphore = nullptr;
};

} // namespace Tessra::Detail
