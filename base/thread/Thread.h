#pragma once

#include "base/common/Optional.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Tessra {

// Fills `now` from the system's calendar clock.
void clock_gettime_realtime(timespec* now);

namespace Detail {

// The absolute time `ms` milliseconds after `now`, nanoseconds carried into seconds; a time-out of
// 0 or less gives `now` itself, and a sum beyond the clock's range gives its largest value.
timespec deadlineAfter(timespec const& now, long long ms);

// Creates a thread running `entryPoint(argument)` with the given stack size and returns its handle;
// throws an Exception when the system cannot create it.
pthread_t createThread(std::uint64_t stackSize, void* (*entryPoint)(void*), void* argument);

// The start record of one thread, on the stack of the creating thread. The new thread copies the
// callable and the arguments into its own frame before it reports the start, so the creator may
// return (and the record go away) as soon as the started flag is set.
template <typename F, typename... Args>
struct EntryPointHolder {
    bool started = false;
    std::mutex mutex;
    std::condition_variable condition;
    F& function;
    std::tuple<Args&&...> arguments;

    EntryPointHolder(F& f, Args&&... args) : function(f), arguments(std::forward<Args>(args)...) {}

    static void* entryPoint(void* record) noexcept {
        auto& holder = *static_cast<EntryPointHolder*>(record);
        F function(std::move(holder.function));
        auto arguments = std::apply(
            [](auto&&... values) {
                return std::tuple<std::decay_t<Args>...>(std::forward<decltype(values)>(values)...);
            },
            std::move(holder.arguments));
        {
            std::lock_guard<std::mutex> guard(holder.mutex);
            holder.started = true;
            holder.condition.notify_one();
        }
        std::apply(std::move(function), std::move(arguments));
        return nullptr;
    }
};

} // namespace Detail

// One operating-system thread started with an explicit stack size. Every owner joins or detaches
// its thread before the object is destroyed or assigned to; otherwise the process ends, as with
// the standard thread class.
class Thread {
public:
    struct Params {
        std::uint64_t stackSize;
    };

    Thread() noexcept = default;

    // Starts a thread that runs f(args...) and returns once the thread has taken its own copies of
    // the callable and the arguments. Throws an Exception when the thread cannot be created.
    template <typename F, typename... Args>
    explicit Thread(Params params, F f, Args&&... args) {
        Detail::EntryPointHolder<F, Args...> holder(f, std::forward<Args>(args)...);
        mHandle = Detail::createThread(params.stackSize, &Detail::EntryPointHolder<F, Args...>::entryPoint, &holder);
        std::unique_lock<std::mutex> lock(holder.mutex);
        holder.condition.wait(lock, [&holder] { return holder.started; });
    }

    Thread(Thread&& other) noexcept : mHandle(std::exchange(other.mHandle, pthread_t{})) {}
    Thread& operator=(Thread&& other) noexcept;
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;
    ~Thread();

    bool isJoinable() const { return mHandle != pthread_t{}; }

    // Waits for the thread to end, without a limit when `timeoutMs` is empty. Returns whether the
    // thread ended; after a time-out it keeps running detached. Either way the object refers to no
    // thread afterwards.
    bool join(Optional<long long> timeoutMs);
    void detach();
    pthread_t handle() const { return mHandle; }

private:
    pthread_t mHandle{};
};

} // namespace Tessra
