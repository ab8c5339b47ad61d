#pragma once

#include <mutex>

namespace Tessra {

// Thin wrappers of a plain and a recursive mutex; both meet the standard Lockable requirements, so
// std::lock_guard and std::unique_lock work on them.
class SimpleLock {
public:
    SimpleLock() = default;
    SimpleLock(SimpleLock const&) = delete;
    SimpleLock& operator=(SimpleLock const&) = delete;

    void lock() { mMutex.lock(); }
    bool try_lock() { return mMutex.try_lock(); }
    void unlock() { mMutex.unlock(); }

    std::mutex& native() { return mMutex; }

private:
    std::mutex mMutex;
};

class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(RecursiveLock const&) = delete;
    RecursiveLock& operator=(RecursiveLock const&) = delete;

    void lock() { mMutex.lock(); }
    bool try_lock() { return mMutex.try_lock(); }
    void unlock() { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

} // namespace Tessra
