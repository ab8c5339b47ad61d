/*
 * Checks that a fixed-size array stores its elements inline, destroys them in reverse order and
 * offers iterators that standard algorithms accept.
 */
#include "base/common/StaticArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Tessra;

namespace {

std::vector<int> gDestroyed;

struct Recorder {
    Recorder() = default;
    Recorder(int v) : value(v) {}
    ~Recorder() { gDestroyed.push_back(value); }
    int value = 0;
};

} // namespace

TEST(StaticArrayTest, HoldsItsElementsInsideAndDestroysThemLastToFirst) {
    // The record is shared by the whole program, so it starts empty here. Exactly three entries
    // afterwards also show that no temporary Recorder was made and destroyed on the way.
    gDestroyed.clear();
    {
        StaticArray<Recorder, 3> array(1, 2, 3);
        EXPECT_EQ(array.size(), 3);
        EXPECT_EQ(sizeof(array), 3 * sizeof(Recorder));
        EXPECT_EQ(array[1].value, 2);
        EXPECT_EQ(array.end() - array.begin(), 3);
    }
    EXPECT_EQ(gDestroyed, (std::vector<int>{3, 2, 1}));
}

TEST(StaticArrayTest, IteratorsServeStandardAlgorithms) {
    StaticArray<int, 4> array(4, 1, 3, 2);
    std::sort(array.begin(), array.end());
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{1, 2, 3, 4}));
    StaticArray<int, 4> const& view = array;
    EXPECT_EQ(*std::max_element(view.begin(), view.end()), 4);
}
