/*
 * Checks a sampler that splits [0, 1) into equal cells, merges neighbouring cells of like colour
 * into segments and draws positions in proportion to luminance times width. The tests build the
 * sampler first, because segments, totals and draws exist only after construction. Construction
 * returns the integral of the colours, and a draw turns one number into a segment, a cell and a
 * position that must agree with each other.
 */
#include "renderer/structs/ImportanceSampler1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tessra;

namespace {

using Sampler = ImportanceSampler1d<Spectrum1Traits<WideRGB>>;

std::vector<WideRGB> greys(std::vector<float> const& values) {
    std::vector<WideRGB> result;
    for (float const v : values) {
        result.push_back(WideRGB(v));
    }
    return result;
}

// The tolerance travels inside the traits object, so each build can use its own. An empty vector
// gives two equal iterators, which is the empty range.
WideRGB build(Sampler& sampler, std::vector<WideRGB> const& cells, float const tolerance) {
    Iterator<WideRGB const> const first(cells.data());
    return sampler.construct(first, first + int(cells.size()), Spectrum1Traits<WideRGB>{tolerance});
}

TEST(ImportanceSampler1dTest, ExactRunsBecomeSegmentsOfTheirFirstColour) {
    Sampler sampler;
    WideRGB const integral = build(sampler, greys({1.f, 1.f, 3.f, 1.f}), 0.f);
    ASSERT_EQ(sampler.segmentCount(), 3);
    struct Expected {
        float start, width, value;
        int first, end;
    };
    // Each of the four cells is 0.25 wide. The last cell has the colour of the first two but stays
    // a segment of its own, because only adjacent cells merge. The integral is 0.5 * 1 + 0.25 * 3
    // + 0.25 * 1 = 1.5.
    Expected const expected[] = {{0.f, 0.5f, 1.f, 0, 2}, {0.5f, 0.25f, 3.f, 2, 3}, {0.75f, 0.25f, 1.f, 3, 4}};
    for (int i = 0; i < 3; ++i) {
        Sampler::Segment const& s = sampler.segment(i);
        EXPECT_FLOAT_EQ(s.start, expected[i].start) << i;
        EXPECT_FLOAT_EQ(s.width, expected[i].width) << i;
        EXPECT_FLOAT_EQ(s.value.r, expected[i].value) << i;
        EXPECT_EQ(s.firstCell, expected[i].first) << i;
        EXPECT_EQ(s.endCell, expected[i].end) << i;
    }
    EXPECT_NEAR(sampler.total(), 1.5f, 1e-6f);
    EXPECT_FLOAT_EQ(integral.r, 1.5f);
    EXPECT_FLOAT_EQ(integral.g, 1.5f);
    EXPECT_FLOAT_EQ(integral.b, 1.5f);
}

TEST(ImportanceSampler1dTest, RunsCompareWithTheirFirstColourSoDriftDoesNotAccumulate) {
    struct Case {
        std::vector<float> cells;
        int segments;
        float firstWidth;
    };
    // In both rows the third cell is within 0.1 of the second but not of the first: 1.12 differs
    // from 1.05 by 0.07 and from 1.0 by 0.12. Comparing neighbours would give one segment instead
    // of two.
    Case const cases[] = {{{1.0f, 1.05f, 1.12f}, 2, 2.f / 3.f}, {{1.0f, 1.08f, 1.16f}, 2, 2.f / 3.f}};
    for (Case const& c : cases) {
        Sampler sampler;
        build(sampler, greys(c.cells), 0.1f);
        ASSERT_EQ(sampler.segmentCount(), c.segments);
        EXPECT_FLOAT_EQ(sampler.segment(0).value.r, 1.0f);
        EXPECT_NEAR(sampler.segment(0).width, c.firstWidth, 1e-6f);
        EXPECT_FLOAT_EQ(sampler.segment(1).value.r, c.cells[2]);
    }
}

TEST(ImportanceSampler1dTest, DrawsSkipZeroWeightSegmentsAndStayInside) {
    Sampler sampler;
    build(sampler, greys({0.f, 0.f, 2.f, 0.f, 1.f, 0.f}), 0.f);
    // u = 0 picks the first segment of positive weight; u just below 1 the last one.
    Sampler::Draw const first = sampler.draw(0.f);
    EXPECT_FLOAT_EQ(sampler.segment(first.segment).value.r, 2.f);
    EXPECT_EQ(first.cell, 2);
    // 0.99999994 is the largest float below 1. The black cell 5 behind the last lit one must not
    // catch it, so the position stays below 5/6, the end of cell 4.
    Sampler::Draw const last = sampler.draw(0.99999994f);
    EXPECT_FLOAT_EQ(sampler.segment(last.segment).value.r, 1.f);
    EXPECT_EQ(last.cell, 4);
    EXPECT_LT(last.position, 5.f / 6.f);
    for (int i = 0; i < 1000; ++i) {
        Sampler::Draw const d = sampler.draw((float(i) + 0.5f) / 1000.f);
        EXPECT_GT(sampler.segment(d.segment).value.r, 0.f);
        Sampler::Segment const& s = sampler.segment(d.segment);
        EXPECT_GE(d.position, s.start);
        EXPECT_LT(d.position, s.start + s.width);
    }
}

TEST(ImportanceSampler1dTest, DrawFrequenciesFollowLuminanceTimesWidth) {
    Sampler sampler;
    build(sampler, greys({1.f, 3.f, 3.f, 0.5f, 2.f}), 0.f);
    std::vector<int> hits(5, 0);
    int const n = 100000;
    // Evenly spaced numbers replace random ones, so the counts are repeatable and the narrow bound
    // of 1e-3 holds.
    for (int i = 0; i < n; ++i) {
        // Cells 1 and 2 share one segment, so counting by cell also checks that positions spread
        // evenly within a segment.
        ++hits[sampler.draw((float(i) + 0.5f) / float(n)).cell];
    }
    // All cells are equally wide, so each share is the cell's value over the sum 1 + 3 + 3 + 0.5 +
    // 2 = 9.5.
    float const expected[] = {1.f / 9.5f, 3.f / 9.5f, 3.f / 9.5f, 0.5f / 9.5f, 2.f / 9.5f};
    for (int c = 0; c < 5; ++c) {
        EXPECT_NEAR(float(hits[c]) / float(n), expected[c], 1e-3f) << c;
    }
}

TEST(ImportanceSampler1dTest, EmptyAndBlackRangesDrawWithoutFailing) {
    Sampler empty;
    std::vector<WideRGB> none;
    WideRGB const integral = build(empty, none, 0.f);
    // With no cells there is still one segment of value 1 over the whole range, so a draw has
    // something to return, while the integral stays 0.
    ASSERT_EQ(empty.segmentCount(), 1);
    EXPECT_FLOAT_EQ(empty.segment(0).value.r, 1.f);
    EXPECT_FLOAT_EQ(empty.segment(0).width, 1.f);
    EXPECT_FLOAT_EQ(integral.r, 0.f);

    Sampler black;
    build(black, greys({0.f, 0.f, 0.f}), 0.f);
    // The total weight is 0 here, and dividing by it would give a position that is not finite.
    for (float const u : {0.f, 0.5f, 0.99999994f}) {
        Sampler::Draw const d = black.draw(u);
        EXPECT_EQ(d.segment, 0);
        EXPECT_TRUE(std::isfinite(d.position));
    }
}

} // namespace
