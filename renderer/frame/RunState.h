#pragma once

#include <atomic>
#include <cstdint>

namespace Tessra {

// Whether a frame still runs, was stopped (a limit reached, the host's stop) or was cancelled. The
// core's run-state operations and the parts that end a frame write it while the workers run; every
// loop reads it without a lock, with the memory order its caller names.
class RunState {
public:
    enum Value : std::int32_t {
        RUNNING = 0,
        STOPPED = 1,
        CANCELLED = 2,
    };

    Value load(std::memory_order const order = std::memory_order_seq_cst) const noexcept {
        return static_cast<Value>(mValue.load(order));
    }
    void store(Value const value, std::memory_order const order = std::memory_order_seq_cst) noexcept {
        mValue.store(value, order);
    }
    RunState& operator=(Value const value) noexcept {
        store(value);
        return *this;
    }

    // Neither stopped nor cancelled.
    bool isRunning(std::memory_order const order = std::memory_order_seq_cst) const noexcept {
        return load(order) == RUNNING;
    }
    // Stops a running frame, as a limit that is reached does; a cancel stays a cancel.
    void stopUnlessCancelled() noexcept {
        std::int32_t expected = RUNNING;
        mValue.compare_exchange_strong(expected, STOPPED);
    }

private:
    std::atomic<std::int32_t> mValue{RUNNING};
};

} // namespace Tessra
