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

// Gives `variable` the value `value` until the scope that holds the returned guard is left, then puts
// the value it had back: a flag or a name that holds for one step only. Moving a T must not throw.
template <typename T>
[[nodiscard]] auto assignForScope(T& variable, T value) {
    T previous = std::exchange(variable, std::move(value));
    return ScopeGuard([&variable, previous = std::move(previous)]() mutable { variable = std::move(previous); });
}

} // namespace Tessra
