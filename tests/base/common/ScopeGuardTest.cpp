#include "base/common/ScopeGuard.h"
#include "base/string/String.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

using namespace Tessra;

// The action runs once on either way out, and sees which way it was.
TEST(ScopeGuardTest, RunsOnceWhenTheScopeIsLeftNormallyOrByAnException) {
    int runs = 0;
    bool sawException = true;
    {
        ScopeGuard const guard([&] {
            ++runs;
            sawException = std::uncaught_exceptions() > 0;
        });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(sawException);

    EXPECT_THROW(
        {
            ScopeGuard const guard([&] {
                ++runs;
                sawException = std::uncaught_exceptions() > 0;
            });
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(sawException);
}

// The old value comes back on either way out, also for a value that owns memory, and nested
// assignments unwind in order.
TEST(ScopeGuardTest, AssignForScopePutsTheOldValueBack) {
    String name("outer");
    {
        auto const first = assignForScope(name, String("first"));
        EXPECT_EQ(name, String("first"));
        {
            auto const second = assignForScope(name, String("second"));
            EXPECT_EQ(name, String("second"));
        }
        EXPECT_EQ(name, String("first"));
    }
    EXPECT_EQ(name, String("outer"));

    bool flag = false;
    EXPECT_THROW(
        {
            auto const raised = assignForScope(flag, true);
            EXPECT_TRUE(flag);
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_FALSE(flag);
}
