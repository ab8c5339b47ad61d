#include "base/thread/ReadWriteLock.h"

#include "base/common/Exception.h"

#include <cerrno>
#include <sched.h>

namespace Tessra {

namespace {

// A lock call that fails here is a misuse (a recursive or unbalanced call), never a run-time
// condition.
void check(int const result) {
    if (result != 0) {
        STOP;
    }
}

} // namespace

ReadWriteLock::ReadWriteLock() {
    pthread_rwlockattr_t attributes;
    check(pthread_rwlockattr_init(&attributes));
    int const kind = pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    int const created = kind == 0 ? pthread_rwlock_init(&mLock, &attributes) : kind;
    pthread_rwlockattr_destroy(&attributes);
    if (created != 0) {
        throw Exception("Cannot create a read-write lock.");
    }
}

ReadWriteLock::~ReadWriteLock() {
    pthread_rwlock_destroy(&mLock);
}

void ReadWriteLock::lock() {
    check(pthread_rwlock_wrlock(&mLock));
}

bool ReadWriteLock::try_lock() {
    return pthread_rwlock_trywrlock(&mLock) == 0;
}

void ReadWriteLock::unlock() {
    check(pthread_rwlock_unlock(&mLock));
}

void ReadWriteLock::lock_shared() {
    // A reader count at its limit is waited out rather than reported.
    int result;
    while ((result = pthread_rwlock_rdlock(&mLock)) == EAGAIN) {
        sched_yield();
    }
    check(result);
}

bool ReadWriteLock::try_lock_shared() {
    return pthread_rwlock_tryrdlock(&mLock) == 0;
}

void ReadWriteLock::unlock_shared() {
    check(pthread_rwlock_unlock(&mLock));
}

} // namespace Tessra
