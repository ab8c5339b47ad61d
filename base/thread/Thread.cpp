/*
 * Starts, joins and releases POSIX threads for a move-only owner object. A handle has one owner at
 * a time: moving, joining and detaching take it out of the object by swapping in an empty one.
 * Destroying or assigning over an object that still holds a thread ends the process. A join with a
 * time-out first turns its milliseconds into an absolute deadline.
 */
#include "base/thread/Thread.h"

#include "base/common/Exception.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

namespace Tessra {

void clock_gettime_realtime(timespec* now) {
    clock_gettime(CLOCK_REALTIME, now);
}

namespace Detail {

timespec deadlineAfter(timespec const& now, long long ms) {
    if (ms <= 0) {
        return now;
    }
    constexpr long NANOSECONDS_PER_SECOND = 1000000000L;
    constexpr time_t LATEST = std::numeric_limits<time_t>::max();
    time_t const seconds = static_cast<time_t>(ms / 1000);
    // Both parts are below one second, so the sum stays under 2000000000 and one carry is enough:
    // 900000000 ns plus 1250 ms gives 1150000000 ns, kept as 150000000 ns with 1 + 1 seconds
    // added.
    long nanoseconds = now.tv_nsec + static_cast<long>(ms % 1000) * 1000000L;
    time_t carry = 0;
    if (nanoseconds >= NANOSECONDS_PER_SECOND) {
        nanoseconds -= NANOSECONDS_PER_SECOND;
        carry = 1;
    }
    // Compared by subtraction, because the sum itself could overflow.
    if (now.tv_sec > LATEST - seconds - carry) {
        return timespec{LATEST, NANOSECONDS_PER_SECOND - 1};
    }
    return timespec{now.tv_sec + seconds + carry, nanoseconds};
}

pthread_t createThread(std::uint64_t const stackSize, void* (*entryPoint)(void*), void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackSize));
    pthread_t handle{};
    int const result = pthread_create(&handle, &attributes, entryPoint, argument);
    pthread_attr_destroy(&attributes);
    // pthread_create returns the error number instead of setting errno.
    if (result != 0) {
        throw Exception(String("Cannot start a thread: ") + String(std::strerror(result)));
    }
    return handle;
}

} // namespace Detail

Thread& Thread::operator=(Thread&& other) noexcept {
    if (isJoinable()) {
        std::terminate();
    }
    mHandle = std::exchange(other.mHandle, pthread_t{});
    return *this;
}

Thread::~Thread() {
    if (isJoinable()) {
        std::terminate();
    }
}

bool Thread::join(Optional<long long> const timeoutMs) {
    // Emptied before the wait, so the destructor accepts the object whatever the result.
    pthread_t const handle = std::exchange(mHandle, pthread_t{});
    if (!timeoutMs.hasValue()) {
        return pthread_join(handle, nullptr) == 0;
    }
    timespec now{};
    clock_gettime_realtime(&now);
    timespec const deadline = Detail::deadlineAfter(now, timeoutMs.value());
    int const result = pthread_timedjoin_np(handle, nullptr, &deadline);
    if (result != 0) {
        // The thread goes on running; nobody refers to it any more, so it releases its own
        // resources when it ends.
        pthread_detach(handle);
    }
    return result == 0;
}

void Thread::detach() {
    pthread_detach(std::exchange(mHandle, pthread_t{}));
}

} // namespace Tessra
