#include "base/thread/ReadWriteLock.h"
#include "tests/support/OnAnotherThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Tessra;
using Tessra::Testing::onAnotherThread;

namespace {

// Whether a thread that holds nothing is granted a read hold at once; the lock is not recursive,
// so a thread that holds it must not try it itself.
bool admitsNewReader(ReadWriteLock& lock) {
    return onAnotherThread([&lock] {
        bool const admitted = lock.try_lock_shared();
        if (admitted) {
            lock.unlock_shared();
        }
        return admitted;
    });
}

} // namespace

TEST(ReadWriteLockTest, AWaitingWriterGoesBeforeNewReaders) {
    ReadWriteLock lock;
    lock.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lock();
        written = true;
        lock.unlock();
    });
    // Once the writer waits, a new reader is turned away.
    bool readerRefused = false;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!readerRefused && std::chrono::steady_clock::now() < deadline) {
        if (admitsNewReader(lock)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            readerRefused = true;
        }
    }
    EXPECT_TRUE(readerRefused);
    EXPECT_FALSE(written);
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}
