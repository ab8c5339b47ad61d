#pragma once

#include "base/common/Object.h"

#include <pthread.h>

namespace Tessra {

// A read-write lock that prefers writers: once a writer waits, new readers wait behind it, so a
// writer is never starved by a stream of overlapping readers. Not recursive: a thread that holds
// the lock in either mode must not take it again. Meets the standard Lockable and SharedLockable
// requirements (std::unique_lock, std::shared_lock).
class ReadWriteLock : public Noncopyable {
public:
    ReadWriteLock();
    ~ReadWriteLock();

    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    pthread_rwlock_t mLock;
};

} // namespace Tessra
