/*
 * Checks how three vertex indices, each either static or animated, are joined into one triplet
 * value that is itself static or animated. The helpers staticIndex and sampledIndex build the
 * corners, Utils::triangleVertexDataToAnimatedVecI joins them, and expectTriplet compares the
 * components in corner order. The tests pin down that the first corner alone settles whether the
 * result is animated and how many samples it has.
 */
#include "renderer/structs/Pos.h"
#include "renderer/structs/TriangleVertexData.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace Tessra {
namespace {

using Index = AnimatedIndexedType<Pos>;

Index staticIndex(const int value) {
    return Index(value);
}

Index sampledIndex(std::initializer_list<int> values) {
    // No expected triplet contains -99, so a result taken from this static value instead of the
    // samples fails the comparison.
    Index result(-99);
    // The sample array must have its full length before the loop writes into it by index.
    result.samples().resize(int(values.size()), false);
    int k = 0;
    for (const int value : values) {
        result.samples()[k++] = value;
    }
    return result;
}

void expectTriplet(const IndexTriplet& actual, const int a, const int b, const int c) {
    EXPECT_EQ(actual[0], a);
    EXPECT_EQ(actual[1], b);
    EXPECT_EQ(actual[2], c);
}

TEST(TriangleVertexDataTest, AllStaticCornersGiveAStaticTriplet) {
    const auto result = Utils::triangleVertexDataToAnimatedVecI(staticIndex(1), staticIndex(2), staticIndex(3));
    EXPECT_TRUE(result.isStatic());
    // A static result carries no sample array at all; its value is reached through staticValue().
    EXPECT_EQ(result.samples().data(), nullptr);
    expectTriplet(result.staticValue(), 1, 2, 3);
}

TEST(TriangleVertexDataTest, StaticCornersRepeatInEverySampleOfAnAnimatedFirstCorner) {
    const auto result =
        Utils::triangleVertexDataToAnimatedVecI(sampledIndex({10, 11, 12}), staticIndex(2), staticIndex(3));
    ASSERT_EQ(result.sampleCount(), 3);
    expectTriplet(result.sample(0), 10, 2, 3);
    expectTriplet(result.sample(1), 11, 2, 3);
    expectTriplet(result.sample(2), 12, 2, 3);
}

TEST(TriangleVertexDataTest, TheFirstCornerDecidesTheSampleCount) {
    // A static first corner makes the result static, from the other corners' first samples.
    const auto fromStatic =
        Utils::triangleVertexDataToAnimatedVecI(staticIndex(5), sampledIndex({20, 21}), sampledIndex({30, 31}));
    EXPECT_TRUE(fromStatic.isStatic());
    expectTriplet(fromStatic.staticValue(), 5, 20, 30);
    // A single sample is no animation: the result is static and built from sample 0.
    const auto fromOne = Utils::triangleVertexDataToAnimatedVecI(sampledIndex({7}), staticIndex(8), sampledIndex({9}));
    EXPECT_TRUE(fromOne.isStatic());
    expectTriplet(fromOne.staticValue(), 7, 8, 9);
    // All animated: sample by sample.
    const auto all =
        Utils::triangleVertexDataToAnimatedVecI(sampledIndex({1, 2}), sampledIndex({3, 4}), sampledIndex({5, 6}));
    ASSERT_EQ(all.sampleCount(), 2);
    expectTriplet(all.sample(1), 2, 4, 6);
}

} // namespace
} // namespace Tessra
