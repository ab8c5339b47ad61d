#pragma once

#include "base/common/Object.h"

#include <pthread.h>

namespace Tessra {

// Keeps merges of outside results apart from the samples that render workers add: workers hold it
// shared for one chunk of pixel visits (never per sample), a merge holds it exclusively while it
// updates pixels. Otherwise a merged and a rendered sample on one pixel would lose one of the two.
// A waiting merge goes before new shared holders, so a busy render cannot starve it. Meets the
// standard Lockable and SharedLockable requirements; not recursive.
class AccumulationGate : public Noncopyable {
public:
    AccumulationGate() noexcept {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&mLock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~AccumulationGate() { pthread_rwlock_destroy(&mLock); }

    void lock() noexcept { pthread_rwlock_wrlock(&mLock); }
    bool try_lock() noexcept { return pthread_rwlock_trywrlock(&mLock) == 0; }
    void unlock() noexcept { pthread_rwlock_unlock(&mLock); }
    void lock_shared() noexcept { pthread_rwlock_rdlock(&mLock); }
    bool try_lock_shared() noexcept { return pthread_rwlock_tryrdlock(&mLock) == 0; }
    void unlock_shared() noexcept { pthread_rwlock_unlock(&mLock); }

private:
    pthread_rwlock_t mLock;
};

} // namespace Tessra
