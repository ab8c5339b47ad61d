#pragma once

#include "base/common/Object.h"

#include <type_traits>
#include <utility>

namespace Tessra {

// Runs its action once, when the scope that holds it is left, normally or by an exception: the one
// way to undo a step on every way out (withdraw what a run lent, let waiters go, restore a flag).
// The action must not throw, as it runs during unwinding too; it may ask std::uncaught_exceptions()
// which way the scope is left. A guard is neither copied nor moved, so the action runs exactly once.
//
// Threads: a guard belongs to the thread whose scope holds it.
template <typename Action>
class ScopeGuard : public Noncopyable {
public:
    explicit ScopeGuard(Action action) noexcept(std::is_nothrow_move_constructible_v<Action>)
        : mAction(std::move(action)) {}
    ScopeGuard(ScopeGuard&&) = delete;
    ScopeGuard& operator=(ScopeGuard&&) = delete;
    ~ScopeGuard() { mAction(); }

private:
    Action mAction;
};

} // namespace Tessra
