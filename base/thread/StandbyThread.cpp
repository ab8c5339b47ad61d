#include "base/thread/StandbyThread.h"

#include "base/common/Object.h"
#include "base/thread/Thread.h"
#include "base/thread/ThreadUtils.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <immintrin.h>
#include <mutex>

namespace Tessra {

namespace {

constexpr unsigned int FLUSH_TO_ZERO = 0x8000;
constexpr unsigned int DENORMALS_ARE_ZERO = 0x40;

} // namespace

class StandbyThreadImpl : public Object {
public:
    // Guards the function, `taken`, `stop` and `error`. The thread holds it only between
    // functions, so a waiter sleeps in a condition wait, never in a lock held for a whole function:
    // a signal that lands on the waiting thread is handled at once.
    std::mutex lock;
    // Tells the thread that a function was handed over or that it is to end.
    std::condition_variable wake;
    // Tells waiters that the thread took a function or that one returned.
    std::condition_variable changed;
    // Serialises invoke, configure and the destructor; guards `started`, the name and the stack size.
    std::mutex requestLock;
    bool started = false;
    String name = "__TESSRA_standbyThread";
    Thread thread;
    // The function handed over, empty again once it has returned.
    SharedPtr<Function<void()>> function;
    // The thread has taken the function handed over last.
    bool taken = false;
    int stackSize = 5242880;
    // A function has been handed over and has not returned yet; read without the lock.
    std::atomic<bool> running{false};
    // Asks the thread to end.
    bool stop = false;
    // What the last function threw, until a waiter collects it.
    std::exception_ptr error;

    bool idle() const { return !function; }
};

void TESSRA_StandbyThread(StandbyThreadImpl* state) {
    Utils::setThreadName(state->name);
    _mm_setcsr(_mm_getcsr() | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO);

    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        state->wake.wait(lock, [state] { return state->stop || (state->function && !state->taken); });
        if (state->stop) {
            break;
        }
        // Step 1: take the function and tell the caller of invoke.
        state->taken = true;
        state->changed.notify_all();
        SharedPtr<Function<void()>> const function = state->function;
        // Step 2: run it without the lock.
        lock.unlock();
        std::exception_ptr error;
        try {
            (*function)();
        } catch (...) {
            error = std::current_exception();
        }
        // Step 3: keep what it threw and tell the waiters that it returned.
        lock.lock();
        state->error = error;
        state->function = SharedPtr<Function<void()>>();
        state->running.store(false, std::memory_order_release);
        state->changed.notify_all();
    }
}

StandbyThread::StandbyThread() : mImpl(makeAutoPtr<StandbyThreadImpl>()) {}

StandbyThread::~StandbyThread() {
    StandbyThreadImpl& state = *mImpl;
    std::lock_guard<std::mutex> request(state.requestLock);
    if (!state.started) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(state.lock);
        state.changed.wait(lock, [&state] { return state.idle(); });
        state.stop = true;
        state.wake.notify_all();
    }
    state.thread.join(NULL_OPTIONAL);
}

void StandbyThread::configure(int const stackSize, String const& name) {
    std::lock_guard<std::mutex> request(mImpl->requestLock);
    mImpl->stackSize = stackSize;
    mImpl->name = name;
}

void StandbyThread::invoke(SharedPtr<Function<void()>> const& function, bool) {
    if (!function) {
        // Nothing to run; the thread would never wake for it.
        return;
    }
    StandbyThreadImpl& state = *mImpl;
    std::lock_guard<std::mutex> request(state.requestLock);
    std::unique_lock<std::mutex> lock(state.lock);
    if (!state.started) {
        // The thread waits for the lock, and then for a function.
        state.thread =
            Thread(Thread::Params{static_cast<std::uint64_t>(state.stackSize)}, TESSRA_StandbyThread, &state);
        state.started = true;
    }
    state.changed.wait(lock, [&state] { return state.idle(); });
    state.error = nullptr;
    state.function = function;
    state.taken = false;
    state.running.store(true, std::memory_order_release);
    state.wake.notify_all();
    state.changed.wait(lock, [&state] { return state.taken; });
}

void StandbyThread::waitForThis() {
    std::exception_ptr error;
    {
        StandbyThreadImpl& state = *mImpl;
        std::unique_lock<std::mutex> lock(state.lock);
        state.changed.wait(lock, [&state] { return state.idle(); });
        error = std::exchange(state.error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

bool StandbyThread::isRunning() const {
    return mImpl->running.load(std::memory_order_acquire);
}

} // namespace Tessra
