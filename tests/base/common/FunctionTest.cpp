/*
 * Checks wrappers that put a lambda behind an abstract call interface, and the traits that work
 * out its signature. One wrapper lives on the heap and is shared by counted pointers; the other is
 * a plain local object passed by reference to the interface. Calls through either must reach the
 * lambda and its captured state.
 */
#include "base/common/Function.h"

#include "base/string/String.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Tessra;

namespace {

// Calls a callable only during the call, as enumerations over a document do.
int sumOver(int count, Function<int(int)> const& function) {
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += function(i);
    }
    return sum;
}

} // namespace

TEST(FunctionTest, TraitsGiveTheCallOperatorsSignature) {
    auto const lambda = [](String const&, int) -> bool { return true; };
    // The signature leaves out the call operator's const, so const and mutable lambdas and
    // function pointers all give a plain function type.
    static_assert(std::is_same_v<FunctionTraits<decltype(lambda)>::TSignature, bool(String const&, int)>);
    auto const mutableLambda = [n = 0]() mutable { return ++n; };
    static_assert(std::is_same_v<FunctionTraits<decltype(mutableLambda)>::TSignature, int()>);
    static_assert(std::is_same_v<FunctionTraits<void (*)(double)>::TSignature, void(double)>);
    SUCCEED();
}

TEST(FunctionTest, SharedWrapperHoldsACopyOfTheLambda) {
    int factor = 3;
    SharedPtr<Function<int(int)>> const times = makeWrapperFunctionPtr([factor](int v) { return v * factor; });
    // The lambda captured 3 by value, so this change must not reach it: 5 * 3 is 15.
    factor = 100;
    EXPECT_EQ((*times)(5), 15);
    EXPECT_EQ(times.getControlBlock()->strongCount(), 1);

    WeakPtr<Function<int(int)>> const observer(times);
    SharedPtr<Function<int(int)>> const locked = observer.lock();
    ASSERT_TRUE(locked);
    // The calls give 0 + 3 + 6.
    EXPECT_EQ(sumOver(3, *locked), 9);
}

TEST(FunctionTest, StackWrapperPassesByReferenceAndKeepsItsState) {
    String joined;
    auto const append = makeWrapperFunction([&joined](String const& a, String const& b) {
        joined += a;
        joined += String("=");
        joined += b;
    });
    Function<void(String const&, String const&)> const& callback = append;
    callback(String("key"), String("value"));
    EXPECT_EQ(joined, String("key=value"));

    // The wrapper is const, yet the lambda's counter must go on between calls: after three calls
    // from sumOver, the next one adds 4.
    auto const counter = makeWrapperFunction([calls = 0](int v) mutable { return v + ++calls; });
    EXPECT_EQ(sumOver(3, counter), (0 + 1) + (1 + 2) + (2 + 3));
    EXPECT_EQ(counter(0), 4);
}
