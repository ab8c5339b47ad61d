#pragma once

#include "base/thread/ParallelFor.h"
#include "base/thread/Task.h"
#include "tests/base/thread/Gate.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

namespace Tessra::Testing {

// A task whose work is a lambda; a lambda without a result returns no continuation.
template <typename F>
class LambdaTask : public Task {
public:
    explicit LambdaTask(F f) : mFunction(std::move(f)) {}

    SharedPtr<Task> process() override {
        if constexpr (std::is_void_v<decltype(mFunction())>) {
            mFunction();
            return SharedPtr<Task>();
        } else {
            return mFunction();
        }
    }

private:
    F mFunction;
};

template <typename F>
SharedPtr<Task> lambdaTask(F f) {
    return makeTask<LambdaTask<F>>(std::move(f));
}

// Polls a condition for up to five seconds; returns whether it became true.
template <typename Predicate>
bool eventually(Predicate const& predicate) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace Tessra::Testing
