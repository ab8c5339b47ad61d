#pragma once

#include "base/common/Object.h"
#include "base/common/SharedPtr.h"

#include <type_traits>
#include <utility>

namespace Tessra {

// The callable interface of one signature, such as Function<void()> or
// Function<void(String const&, String const&)>.
template <typename Sig>
class Function;

template <typename R, typename... Args>
class Function<R(Args...)> : public Polymorphic {
public:
    virtual R operator()(Args... args) const = 0;
};

// The function type of a callable's call operator (or of a plain function).
template <typename F>
struct FunctionTraits : FunctionTraits<decltype(&std::remove_cvref_t<F>::operator())> {};

template <typename R, typename... Args>
struct FunctionTraits<R(Args...)> {
    using TSignature = R(Args...);
};

template <typename R, typename... Args>
struct FunctionTraits<R (*)(Args...)> : FunctionTraits<R(Args...)> {};

template <typename C, typename R, typename... Args>
struct FunctionTraits<R (C::*)(Args...)> : FunctionTraits<R(Args...)> {};

template <typename C, typename R, typename... Args>
struct FunctionTraits<R (C::*)(Args...) const> : FunctionTraits<R(Args...)> {};

template <typename C, typename R, typename... Args>
struct FunctionTraits<R (C::*)(Args...) noexcept> : FunctionTraits<R(Args...)> {};

template <typename C, typename R, typename... Args>
struct FunctionTraits<R (C::*)(Args...) const noexcept> : FunctionTraits<R(Args...)> {};

// A Function that holds a copy of a function object (a lambda, typically) and calls it. On the
// caller's stack it costs no allocation; callables that are stored go through
// makeWrapperFunctionPtr.
template <typename F, typename Sig = typename FunctionTraits<F>::TSignature>
class WrapperFunction;

template <typename F, typename R, typename... Args>
class WrapperFunction<F, R(Args...)> final : public Function<R(Args...)> {
public:
    explicit WrapperFunction(F const& function) : mFunction(function) {}
    explicit WrapperFunction(F&& function) : mFunction(std::move(function)) {}

    R operator()(Args... args) const override { return mFunction(std::forward<Args>(args)...); }

private:
    // A function object with state of its own (a mutable lambda) may change it on a call.
    mutable F mFunction;
};

// A WrapperFunction by value, for passing as Function<Sig> const& during one call.
template <typename F>
WrapperFunction<std::decay_t<F>> makeWrapperFunction(F&& function) {
    return WrapperFunction<std::decay_t<F>>(std::forward<F>(function));
}

// A shared Function holding a copy of f, made in one allocation.
template <typename F>
SharedPtr<Function<typename FunctionTraits<F>::TSignature>> makeWrapperFunctionPtr(F const& function) {
    return makeSharedPtr<WrapperFunction<F>>(function);
}

} // namespace Tessra
