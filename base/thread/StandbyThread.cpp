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
    bool started = false;
    std::condition_variable wake;
    // Held by the thread whenever it is awake; released only while it waits on `wake`.
    std::mutex runLock;
    // Serialises invoke and the destructor.
    std::mutex requestLock;
    std::atomic<int> woken{0};
    String name = "__TESSRA_standbyThread";
    Thread thread;
    // The function handed over, empty again once it has returned; guarded by the run lock.
    SharedPtr<Function<void()>> function;
    int stackSize = 5242880;
    // A function has been handed over and has not returned yet.
    std::atomic<bool> running{false};
    // Asks the thread to end; guarded by the run lock.
    bool stop = false;
    // What the last function threw, until a waiter collects it; guarded by the run lock.
    std::exception_ptr error;

    void spinUntilWoken() const {
        while (woken.load(std::memory_order_acquire) != 1) {
            _mm_pause();
        }
    }
};

void TESSRA_StandbyThread(StandbyThreadImpl* state) {
    Utils::setThreadName(state->name);
    _mm_setcsr(_mm_getcsr() | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO);

    std::unique_lock<std::mutex> lock(state->runLock);
    state->woken.store(1, std::memory_order_release);
    for (;;) {
        state->wake.wait(lock, [state] { return state->stop || state->function; });
        state->woken.store(1, std::memory_order_release);
        if (state->stop) {
            break;
        }
        try {
            (*state->function)();
        } catch (...) {
            state->error = std::current_exception();
        }
        state->function = SharedPtr<Function<void()>>();
        state->running.store(false, std::memory_order_release);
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
        // Taking the run lock waits for the running function to return.
        std::lock_guard<std::mutex> run(state.runLock);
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
    if (!state.started) {
        state.woken.store(0, std::memory_order_release);
        state.thread = Thread(Thread::Params{static_cast<std::uint64_t>(state.stackSize)}, TESSRA_StandbyThread, &state);
        state.spinUntilWoken();
        // Once the run lock is free, the thread is waiting for its first function.
        std::lock_guard<std::mutex> run(state.runLock);
        state.started = true;
    }
    {
        // Waits until the previous function has returned and the thread waits again.
        std::lock_guard<std::mutex> run(state.runLock);
        state.error = nullptr;
        state.function = function;
        state.running.store(true, std::memory_order_release);
        state.woken.store(0, std::memory_order_release);
        state.wake.notify_all();
    }
    // From here on the thread holds the run lock, so waitForThis waits for this function.
    state.spinUntilWoken();
}

void StandbyThread::waitForThis() {
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> run(mImpl->runLock);
        error = std::exchange(mImpl->error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

bool StandbyThread::isRunning() const {
    return mImpl->running.load(std::memory_order_acquire);
}

} // namespace Tessra
