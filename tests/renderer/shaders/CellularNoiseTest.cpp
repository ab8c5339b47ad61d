/*
 * Checks the cellular noise from its parts up to the shader that uses it. The tests start with the
 * sorted list of the four smallest values, the table that turns a random number into a point count
 * and the hash of a cube, then compare whole evaluations with a plain search written here in
 * double precision. The shader tests reuse an evaluator of density 3 as their reference: the
 * mapped coordinates are scaled, evaluated, weighted per distance and offset. Sample points come
 * from a fixed seed, so each run sees the same ones.
 */
#include "renderer/shaders/CellularNoise.h"

#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Marks a slot that no point has filled yet; any finite distance sorts before it.
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// Copies the lanes into a std::array, whose == yields a single bool and which GoogleTest can print
// when a comparison fails.
std::array<float, 4> lanes(Float4 const& value) {
    return {value[0], value[1], value[2], value[3]};
}

// The four nearest feature points found by visiting all 27 cubes around the point without pruning,
// with the points laid out as the noise defines them: a cube's hash seeds a linear congruential
// generator whose first value picks the point count and whose next triples place the points.
std::array<float, 4> bruteForceDistances(Pos const& p, double const density) {
    std::array<double, 8> cumulative{};
    // Starts at the Poisson probability of no points, which is never added to the sum. Each round
    // turns the probability of k - 1 points into that of k: for density 3, 0.0498 * 3 = 0.149,
    // then 0.149 * 3 / 2 = 0.224, so the first two entries are 0.149 and 0.373.
    double probability = std::exp(-density);
    double sum = 0.0;
    for (int k = 1; k <= 8; ++k) {
        probability *= density / k;
        sum += probability;
        cumulative[k - 1] = sum;
    }
    // Unsigned 32-bit arithmetic wraps modulo 2^32, and that wrap is the modulus of the generator;
    // a wider type would give other points.
    auto const next = [](std::uint32_t const s) { return s * 1664525u + 1013904223u; };
    // Dividing by 2^32 maps the state to [0, 1), so a point never lies on the far border of its
    // cube.
    auto const unit = [](std::uint32_t const s) { return double(s) / 4294967296.0; };
    // Floor rather than a cast: -0.5 belongs to cube -1, while a cast would give cube 0 and shift
    // the whole neighbourhood.
    int const cx = int(std::floor(p.x));
    int const cy = int(std::floor(p.y));
    int const cz = int(std::floor(p.z));
    std::vector<double> distances;
    for (int x = cx - 1; x <= cx + 1; ++x) {
        for (int y = cy - 1; y <= cy + 1; ++y) {
            for (int z = cz - 1; z <= cz + 1; ++z) {
                // Negative cube numbers convert to unsigned modulo 2^32, so the products and the
                // sum stay well defined. The first step of the generator is already taken here and
                // serves the count alone.
                std::uint32_t s = next(std::uint32_t(x) * 541u + std::uint32_t(y) * 79u + std::uint32_t(z) * 31u);
                double const u = unit(s);
                // One more than the number of entries at or below u, hence 1 to 9. For density 3
                // and u = 0.45 the entries 0.149 and 0.373 are passed, which gives 3.
                int const count = 1 + int(std::count_if(cumulative.begin(), cumulative.end(),
                                                        [u](double const c) { return c <= u; }));
                for (int i = 0; i < count; ++i) {
                    std::uint32_t const s1 = next(s);
                    std::uint32_t const s2 = next(s1);
                    std::uint32_t const s3 = next(s2);
                    // The next point goes on from the third value; restarting from the seed would
                    // put all points of the cube in one place.
                    s = s3;
                    double const dx = p.x - (x + unit(s1));
                    double const dy = p.y - (y + unit(s2));
                    double const dz = p.z - (z + unit(s3));
                    distances.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
                }
            }
        }
    }
    std::sort(distances.begin(), distances.end());
    // Safe to index without a check, as each of the 27 cubes contributes at least one distance.
    // Rounding to float comes last, after the sort.
    return {float(distances[0]), float(distances[1]), float(distances[2]), float(distances[3])};
}

// Points spread over positive and negative space, on cube borders and away from them.
std::vector<Pos> samplePoints() {
    // Hand-picked cases come first: the origin, whole numbers on cube corners, points just inside
    // a border and negative values, where floor and truncation differ.
    std::vector<Pos> points = {Pos(0.f, 0.f, 0.f),      Pos(-0.5f, 0.f, 0.f),    Pos(0.999f, 0.001f, 0.5f),
                               Pos(-3.f, -7.f, -11.f), Pos(123.25f, -45.5f, 6.75f), Pos(-0.0001f, 2.f, -1.f)};
    std::uint32_t state = 12345u;
    for (int i = 0; i < 300; ++i) {
        float coordinates[3];
        for (float& coordinate : coordinates) {
            state = state * 22695477u + 1u;
            // The upper 24 bits fit a float exactly, so the fraction stays below 1 and each
            // coordinate lies in [-20, 20).
            coordinate = (float(state >> 8) / 16777216.f - 0.5f) * 40.f;
        }
        points.emplace_back(coordinates[0], coordinates[1], coordinates[2]);
    }
    return points;
}

} // namespace

TEST(CellularEvaluatorResultTest, KeepsTheFourSmallestInAscendingOrder) {
    struct Case {
        std::vector<float> inserted;
        std::array<float, 4> expected;
    };
    const std::vector<Case> cases = {
        {{}, {INFINITE, INFINITE, INFINITE, INFINITE}},
        {{5.f}, {5.f, INFINITE, INFINITE, INFINITE}},
        {{4.f, 3.f, 2.f, 1.f}, {1.f, 2.f, 3.f, 4.f}},
        {{1.f, 2.f, 3.f, 4.f, 0.5f}, {0.5f, 1.f, 2.f, 3.f}},
        {{1.f, 2.f, 3.f, 4.f, 2.5f}, {1.f, 2.f, 2.5f, 3.f}},
        {{1.f, 2.f, 3.f, 4.f, 3.5f}, {1.f, 2.f, 3.f, 3.5f}},
        // Not below the largest: dropped.
        {{1.f, 2.f, 3.f, 4.f, 4.f}, {1.f, 2.f, 3.f, 4.f}},
        {{1.f, 2.f, 3.f, 4.f, 9.f}, {1.f, 2.f, 3.f, 4.f}},
        // Equal to a kept value: goes after it, the largest drops out.
        {{1.f, 2.f, 3.f, 4.f, 2.f}, {1.f, 2.f, 2.f, 3.f}},
        {{7.f, 7.f, 7.f, 7.f, 7.f, 1.f}, {1.f, 7.f, 7.f, 7.f}},
        {{3.f, 1.f, 4.f, 1.f, 5.f, 9.f, 2.f, 6.f}, {1.f, 1.f, 2.f, 3.f}},
        {{0.f, 8.f}, {0.f, 8.f, INFINITE, INFINITE}},
    };
    for (Case const& c : cases) {
        CellularEvaluator::Result result;
        // Fills the four slots with infinity, as the first case shows by inserting nothing.
        result.reset();
        for (float const value : c.inserted) {
            result.insertPoint(Float4(value));
        }
        EXPECT_EQ(lanes(result.getValues()), c.expected) << "after " << c.inserted.size() << " values";
    }
}

// Comparisons can run on squared distances and the roots be taken once at the end. The slot left
// unfilled must survive that step: the root of infinity is infinity.
TEST(CellularEvaluatorResultTest, SquareRootsReplaceTheValues) {
    CellularEvaluator::Result result;
    result.reset();
    for (float const value : {16.f, 4.f, 0.f}) {
        result.insertPoint(Float4(value));
    }
    result.computeSquareRoots();
    EXPECT_EQ(lanes(result.getValues()), (std::array<float, 4>{0.f, 2.f, 4.f, INFINITE}));
}

TEST(CellularEvaluatorTest, PointCountFollowsTheCumulativePoissonTable) {
    // For density 3 the cumulative probabilities of 1 to 8 points are about 0.149, 0.373, 0.597,
    // 0.765, 0.866, 0.916, 0.938, 0.946; a number between two entries picks the count after them.
    CellularEvaluator const evaluator(3.f);
    struct Case {
        float u;
        int count;
    };
    // 0.94 lies between the last two entries and gives 8; from 0.95 on every entry is passed and
    // the count stays at 9.
    const std::vector<Case> cases = {
        {0.f, 1},  {0.1f, 1},  {0.2f, 2},  {0.45f, 3}, {0.7f, 4},  {0.8f, 5},
        {0.9f, 6}, {0.93f, 7}, {0.94f, 8}, {0.95f, 9}, {0.999f, 9}, {1.f, 9},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(evaluator.computePointCount(c.u), c.count) << "u = " << c.u;
    }
}

TEST(CellularEvaluatorTest, PointCountNeverFallsAndSpansOneToNine) {
    // A cube never holds zero points: the table leaves out the probability of none, so u = 0 gives
    // 1 and u = 1 lies above every entry and gives 9.
    for (float const density : {0.5f, 3.f, 6.f}) {
        CellularEvaluator const evaluator(density);
        EXPECT_EQ(evaluator.computePointCount(0.f), 1) << "density " << density;
        EXPECT_EQ(evaluator.computePointCount(1.f), 9) << "density " << density;
        int previous = 1;
        // A step of 1/4096 is a power of two, so the additions are exact and the loop really
        // reaches u = 1.
        for (float u = 0.f; u <= 1.f; u += 1.f / 4096.f) {
            int const count = evaluator.computePointCount(u);
            EXPECT_GE(count, previous) << "density " << density << ", u = " << u;
            EXPECT_LE(count, 9);
            previous = count;
        }
    }
}

TEST(CellularEvaluatorTest, CubeIdHashesTheTruncatedCoordinates) {
    struct Case {
        Pos point;
        std::uint32_t id;
    };
    const std::vector<Case> cases = {
        {Pos(0.f, 0.f, 0.f), 0u},
        {Pos(1.f, 0.f, 0.f), 541u},
        {Pos(0.f, 1.f, 0.f), 79u},
        {Pos(0.f, 0.f, 1.f), 31u},
        {Pos(1.9f, 2.9f, 3.9f), 541u + 2u * 79u + 3u * 31u},
        // Truncation, not floor, and wrap-around for negative coordinates.
        {Pos(-0.5f, 0.f, 0.f), 0u},
        {Pos(-1.f, 0.f, 0.f), 4294967296u - 541u},
        {Pos(0.f, -2.5f, -1.f), std::uint32_t(4294967296u - 2u * 79u - 31u)},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(CellularEvaluator::getCubeId(c.point), c.id) << c.point.x << ' ' << c.point.y << ' ' << c.point.z;
    }
    // The overload for whole cube numbers. The factors add up to 541 + 79 + 31 = 651 for equal
    // coordinates.
    EXPECT_EQ(CellularEvaluator::getCubeId(100000, 100000, 100000), 100000u * 651u);
    // 8000000 * 541 = 4328000000 exceeds 2^32, so the id wraps to 33032704. The expected value is
    // multiplied in 64 bits and then cut, and signed 32-bit arithmetic could not hold the product.
    EXPECT_EQ(CellularEvaluator::getCubeId(8000000, 0, 0), std::uint32_t(std::uint64_t(8000000) * 541u));
}

TEST(CellularEvaluatorTest, MatchesAnUnprunedSearchOfTheNeighbouringCubes) {
    CellularEvaluator const evaluator(3.f);
    for (Pos const& p : samplePoints()) {
        std::array<float, 4> const actual = lanes(evaluator.eval(p));
        std::array<float, 4> const expected = bruteForceDistances(p, 3.0);
        for (int i = 0; i < 4; ++i) {
            // The tolerance is absolute up to a distance of 1 and relative beyond it, because the
            // evaluator works in float and the reference in double.
            EXPECT_NEAR(actual[i], expected[i], 1e-5f * std::max(1.f, expected[i]))
                << "distance " << i << " at " << p.x << ' ' << p.y << ' ' << p.z;
        }
    }
}

TEST(CellularEvaluatorTest, OtherDensitiesAlsoMatchTheUnprunedSearch) {
    // The table ends near 1 - exp(-density). At 0.25 that is about 0.22, so most cubes get nine
    // points; at 8 about 0.59 of them get eight or fewer. Both ends therefore test the search with
    // crowded cubes.
    for (float const density : {0.25f, 1.f, 8.f}) {
        CellularEvaluator const evaluator(density);
        for (Pos const& p : {Pos(0.3f, 0.6f, 0.9f), Pos(-4.2f, 1.1f, -0.7f), Pos(10.5f, 10.5f, 10.5f)}) {
            std::array<float, 4> const actual = lanes(evaluator.eval(p));
            std::array<float, 4> const expected = bruteForceDistances(p, density);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(actual[i], expected[i], 1e-5f * std::max(1.f, expected[i])) << "density " << density;
            }
        }
    }
}

TEST(CellularEvaluatorTest, DistancesAreFiniteAscendingAndWithinTheNeighbourhood) {
    CellularEvaluator const evaluator(3.f);
    for (Pos const& p : samplePoints()) {
        std::array<float, 4> const d = lanes(evaluator.eval(p));
        // Checking the largest is enough: the order tested below bounds the other three by it.
        EXPECT_TRUE(std::isfinite(d[3]));
        EXPECT_GE(d[0], 0.f);
        EXPECT_LE(d[0], d[1]);
        EXPECT_LE(d[1], d[2]);
        EXPECT_LE(d[2], d[3]);
        // The own cube always holds a point, so the nearest lies within its diagonal.
        EXPECT_LE(d[0], std::sqrt(3.f));
    }
}

TEST(CellularEvaluatorTest, IgnoresTheFreeLaneOfThePoint) {
    CellularEvaluator const evaluator(3.f);
    Pos withW(1.25f, -2.5f, 3.75f);
    // If the fourth lane entered the squared distance or the hash, a value this large would change
    // the result visibly.
    withW.w = 1000.f;
    EXPECT_EQ(lanes(evaluator.eval(withW)), lanes(evaluator.eval(Pos(1.25f, -2.5f, 3.75f))));
}

TEST(CellularEvaluatorTest, SamePointGivesTheSameDistancesOnEveryCallAndThread) {
    std::vector<Pos> const points = samplePoints();
    CellularEvaluator const evaluator(3.f);
    std::vector<std::array<float, 4>> reference;
    for (Pos const& p : points) {
        reference.push_back(lanes(evaluator.eval(p)));
    }
    // A second evaluator built alike derives the same pattern.
    CellularEvaluator const other(3.f);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Exact equality is right here, since the same arithmetic on the same input has to repeat
        // bit for bit.
        EXPECT_EQ(lanes(other.eval(points[i])), reference[i]);
    }
    // One counter per thread, so the threads write to separate elements and need no lock; they
    // otherwise only read the shared evaluator, points and reference.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; everything
        // else is shared by reference and outlives them.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < points.size(); ++i) {
                    mismatches[t] += lanes(evaluator.eval(points[i])) != reference[i];
                }
            }
        });
    }
    // The counters may be read only after all threads have been joined, and a std::thread
    // destroyed while joinable would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CellularEvaluatorTest, NegativeCoordinatesUseTheFlooredCube) {
    // Just left of x = 0 the point belongs to cube -1: its nearest distances are continuous across
    // the border with the point just right of it.
    CellularEvaluator const evaluator(3.f);
    std::array<float, 4> const left = lanes(evaluator.eval(Pos(-1e-6f, 0.5f, 0.5f)));
    std::array<float, 4> const right = lanes(evaluator.eval(Pos(1e-6f, 0.5f, 0.5f)));
    for (int i = 0; i < 4; ++i) {
        // The two points are 2e-6 apart, and a distance to a fixed point can't change by more than
        // that, so 1e-5 leaves room for rounding only.
        EXPECT_NEAR(left[i], right[i], 1e-5f);
    }
    std::array<float, 4> const actual = lanes(evaluator.eval(Pos(-0.5f, 0.f, 0.f)));
    std::array<float, 4> const expected = bruteForceDistances(Pos(-0.5f, 0.f, 0.f), 3.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6f);
    }
}

TEST(CellularEvaluatorTest, FarCoordinatesGiveFiniteDistances) {
    CellularEvaluator const evaluator(3.f);
    // The first value is the largest float below 2^31, the second is the lowest int, and 1e12 fits
    // no int at all. The plain search above can't serve as reference here, because its conversion
    // to int is undefined for 1e12 and cx - 1 overflows at the lowest int.
    for (Pos const& p : {Pos(2147483520.f, 0.f, 0.f), Pos(-2147483648.f, 5.5f, 0.f), Pos(1e12f, -1e12f, 3.f)}) {
        std::array<float, 4> const d = lanes(evaluator.eval(p));
        EXPECT_TRUE(std::isfinite(d[3])) << p.x;
        EXPECT_LE(d[0], d[3]);
    }
}

namespace {

// Sets only the mapping coordinates; the rest of the stub keeps its defaults.
StubShadeContext contextAt(Pos const& uvw) {
    StubShadeContext context;
    context.mapCoords = uvw;
    return context;
}

} // namespace

TEST(CellularShaderTest, DefaultsCombineTheDistancesAsOneMinusF1MinusF2PlusTwoF3) {
    CellularShader const shader;
    CellularEvaluator const evaluator(3.f);
    EXPECT_EQ(shader.mapper.wrapModeU, UvMapper::WrapMode::Repeat);
    EXPECT_EQ(shader.mapper.wrapModeV, UvMapper::WrapMode::Repeat);
    EXPECT_EQ(shader.mapper.mode, UvMapper::MappingMode::Uvw);
    EXPECT_EQ(shader.mapper.mapChannel, 0);
    EXPECT_EQ(shader.scale, 1.f);
    EXPECT_EQ(shader.offset, 1.f);
    EXPECT_EQ(lanes(shader.weights), (std::array<float, 4>{-1.f, -1.f, 2.f, 0.f}));
    // The reference takes the coordinates as they are, though some are negative or above 1. The
    // match shows that in Uvw mode the Repeat setting doesn't fold them into one tile.
    for (Pos const& uvw : {Pos(0.25f, 0.75f, 0.f), Pos(-3.5f, 2.25f, 1.5f), Pos(17.f, -4.f, 0.5f)}) {
        std::array<float, 4> const f = lanes(evaluator.eval(uvw));
        EXPECT_NEAR(shader.eval(contextAt(uvw)), 1.f - f[0] - f[1] + 2.f * f[2], 1e-5f);
    }
}

TEST(CellularShaderTest, ScaleWeightsOffsetAndMapperShapeTheValue) {
    CellularEvaluator const evaluator(3.f);
    Pos const uvw(0.4f, -1.3f, 2.2f);
    struct Case {
        float scale;
        Float4 weights;
        float offset;
    };
    // Single weights pick out one distance, mixed ones catch swapped lanes, the negative scale
    // mirrors the point, and all-zero weights leave the offset alone.
    const std::vector<Case> cases = {
        {1.f, Float4(1.f, 0.f, 0.f, 0.f), 0.f},
        {2.5f, Float4(0.f, 0.f, 0.f, 1.f), 0.f},
        {0.5f, Float4(1.f, 2.f, 3.f, 4.f), -2.f},
        {-3.f, Float4(0.f, 1.f, 0.f, -1.f), 0.25f},
        {1.f, Float4(0.f), 7.f},
    };
    for (Case const& c : cases) {
        CellularShader shader;
        shader.scale = c.scale;
        shader.weights = c.weights;
        shader.offset = c.offset;
        std::array<float, 4> const f =
            lanes(evaluator.eval(Pos(uvw.x * c.scale, uvw.y * c.scale, uvw.z * c.scale)));
        float const expected =
            f[0] * c.weights[0] + f[1] * c.weights[1] + f[2] * c.weights[2] + f[3] * c.weights[3] + c.offset;
        EXPECT_NEAR(shader.eval(contextAt(uvw)), expected, 1e-5f) << "scale " << c.scale;
    }

    // The mapper's transform applies before the scale.
    CellularShader shifted;
    // The fourth lane of each row is the translation, so u moves by 10. With the transform first,
    // u = 0.4 becomes (0.4 + 10) * 2 = 20.8; scaling first would give 10.8.
    shifted.mapper.tm = AffineTm(Float4(1.f, 0.f, 0.f, 10.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    shifted.scale = 2.f;
    CellularShader plain;
    EXPECT_FLOAT_EQ(shifted.eval(contextAt(uvw)),
                    plain.eval(contextAt(Pos((uvw.x + 10.f) * 2.f, uvw.y * 2.f, uvw.z * 2.f))));
}

TEST(CellularShaderTest, AssignmentCopiesTheSettingsWithAnEvaluatorOfItsOwn) {
    CellularShader target;
    Pos const uvw(1.5f, 2.5f, -0.5f);
    {
        // The inner scope destroys the source before the target is used again, so a borrowed
        // evaluator would be left dangling.
        CellularShader source;
        source.scale = 3.f;
        source.offset = -0.5f;
        source.weights = Float4(0.f, 1.f, 0.f, 0.f);
        source.mapper.mapChannel = 2;
        target = source;
        EXPECT_EQ(target.eval(contextAt(uvw)), source.eval(contextAt(uvw)));
    }
    // The source and its evaluator are gone; the copy still evaluates on its own.
    EXPECT_EQ(target.scale, 3.f);
    EXPECT_EQ(target.offset, -0.5f);
    EXPECT_EQ(target.mapper.mapChannel, 2);
    // A named context, because the stub records the requested channel and it is read back after
    // the evaluation.
    StubShadeContext const context = contextAt(uvw);
    CellularEvaluator const evaluator(3.f);
    // Scale 3 takes (1.5, 2.5, -0.5) to (4.5, 7.5, -1.5); the weights keep only the second
    // distance, and the offset subtracts 0.5.
    EXPECT_NEAR(target.eval(context), evaluator.eval(Pos(4.5f, 7.5f, -1.5f))[1] - 0.5f, 1e-5f);
    EXPECT_EQ(context.lastChannel, 2);

    CellularShader& alias = target;
    // Self-assignment through a reference must leave both the settings and the evaluator usable.
    target = alias;
    EXPECT_NEAR(target.eval(context), evaluator.eval(Pos(4.5f, 7.5f, -1.5f))[1] - 0.5f, 1e-5f);
}
