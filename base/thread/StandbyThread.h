#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"

namespace Tessra {

class StandbyThreadImpl;

// One long-lived thread that runs one function at a time on request. The thread starts with the
// first request and waits between requests; a request returns as soon as the thread has taken the
// function, so the caller goes on while it runs.
class StandbyThread {
public:
    StandbyThread();
    StandbyThread(StandbyThread const&) = delete;
    StandbyThread& operator=(StandbyThread const&) = delete;

    // Waits for the running function, then ends the thread and joins it.
    ~StandbyThread();

    // The stack size in bytes and the name of the thread; they take effect when the thread
    // starts, at the first invoke.
    void configure(int stackSize, String const& name);

    // Waits until the thread is idle, hands `function` over and returns once the thread has woken
    // to run it; an empty function is ignored. Throws an Exception when the thread cannot be
    // started.
    void invoke(SharedPtr<Function<void()>> const& function, bool = false);

    // Returns once the function the thread runs has returned; at once when it is idle. When that
    // function ended with an exception, the exception is rethrown here, once.
    void waitForThis();

    // A function has been handed over and has not returned yet.
    bool isRunning() const;

private:
    AutoPtr<StandbyThreadImpl> mImpl;
};

} // namespace Tessra
