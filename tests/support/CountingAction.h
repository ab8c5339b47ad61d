#pragma once

#include "base/common/Function.h"

namespace Tessra::Testing {

// A callable that counts its calls, in `calls` or in the counter it is given, and when given a flag
// sets it on destruction (for callables owned by the code under test).
class CountingAction : public Function<void()> {
public:
    CountingAction() = default;
    CountingAction(int* const calls, bool* const destroyed) : mCalls(calls), mDestroyed(destroyed) {}
    ~CountingAction() override {
        if (mDestroyed) {
            *mDestroyed = true;
        }
    }
    void operator()() const override { ++*mCalls; }

    mutable int calls = 0;

private:
    int* mCalls = &calls;
    bool* mDestroyed = nullptr;
};

} // namespace Tessra::Testing
