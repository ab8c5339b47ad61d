/*
 * Tests the volume fractal: the scores it computes for points and the ray march that finds where
 * solid and empty space meet. Value tests ask for scores directly through valueAt. March tests
 * mostly replace the formula with a scalar field whose surface position is known, so that
 * distances can be predicted. The constructor limits the parameters and corrects the type in the
 * fractal's own copy, which the tests read back through fractal.data. Fields are passed by address
 * and must outlive the fractals that use them.
 */
#include "renderer/scene/geometry/primitives/VolumeFractal.h"

#include "base/common/Exception.h"
#include "tests/renderer/scene/geometry/GeometryFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace Tessra {
namespace {

using namespace Testing;

// Solid (1) where z lies below `level`, empty (0) elsewhere; counts its evaluations.
class HalfSpace : public Abstract::ScalarField {
public:
    explicit HalfSpace(const float level) : mLevel(level) {}

    float evaluate(Pos const& point) const override {
        // The fractal computes four points at once and calls this once per lane, so one evaluation
        // of the fractal adds 4.
        ++calls;
        return point.z < mLevel ? 1.f : 0.f;
    }

    // Mutable because evaluate is const, and atomic so that the count stays right if several
    // threads evaluate the field.
    mutable std::atomic<int> calls{0};

private:
    float mLevel;
};

VolumeFractalData fieldData(const HalfSpace& field, const int refineSteps = 5) {
    VolumeFractalData data;
    data.type = VolumeFractalData::Type::TEXMAP;
    data.texmap = &field;
    // 22 steps across the box, which is 2.2 wide, make a step of 0.1, and the growth of 1 below
    // keeps it constant.
    data.rayMarchingSteps = 22;
    data.refineSteps = refineSteps;
    data.stepGrowth = 1.f;
    return data;
}

float valueAt(const VolumeFractal& fractal, const Pos& p) {
    // Fills all four lanes with the same point, so reading lane 0 is enough.
    return fractal.fractal({Float4(p.x), Float4(p.y), Float4(p.z)})[0];
}

VolumeFractalData bulb(const int iterations, const int power = 8) {
    VolumeFractalData data;
    data.iterations = iterations;
    data.powFactor = power;
    return data;
}

// The score is the share of the iteration limit that a point survives: 0 if it escapes at once, 1
// / 10 = 0.1 if it lasts one iteration of ten, 1 if it does not escape within the limit.
TEST(VolumeFractalTest, MandelbulbValues) {
    const struct {
        int iterations;
        int power;
        Pos point;
        float value;
    } cases[] = {
        {10, 8, Pos(1.f, 1.f, 1.f), 0.f},
        {10, 8, Pos(0.9f, 0.1f, 0.1f), 0.1f},
        {10, 8, Pos(0.1f, 0.1f, 0.1f), 1.f},
        {10, 2, Pos(0.1f, 0.2f, 0.3f), 1.f},
        {10, 2, Pos(1.5f, 1.5f, 1.5f), 0.f},
        {10, 3, Pos(1.5f, 1.5f, 1.5f), 0.f},
    };
    for (const auto& c : cases) {
        const VolumeFractal fractal(bulb(c.iterations, c.power));
        EXPECT_FLOAT_EQ(valueAt(fractal, c.point), c.value) << c.power << " at " << c.point.x;
    }
}

TEST(VolumeFractalTest, NeverEscapingPointsScoreExactlyOneForEveryLimit) {
    // 1 / n rounded to a float times n is below 1 for these limits.
    for (const int iterations : {41, 47, 55, 61, 82, 83, 94, 97}) {
        const VolumeFractal bulbFractal(bulb(iterations));
        // Has to be an exact comparison: EXPECT_FLOAT_EQ accepts a difference of 4 units in the
        // last place and would let a score just below 1 pass.
        EXPECT_EQ(valueAt(bulbFractal, Pos(0.1f, 0.1f, 0.1f)), 1.f) << iterations;
        VolumeFractalData box;
        box.type = VolumeFractalData::Type::MANDELBOX;
        box.iterations = iterations;
        EXPECT_EQ(valueAt(VolumeFractal(box), Pos(0.f, 0.f, 0.f)), 1.f) << iterations;
    }
}

TEST(VolumeFractalTest, MandelboxOriginIsSolidForAnyRadius) {
    for (const float r : {0.1f, 0.5f, 2.f}) {
        for (const int iterations : {1, 7, 30}) {
            VolumeFractalData data;
            data.type = VolumeFractalData::Type::MANDELBOX;
            data.r = r;
            data.iterations = iterations;
            EXPECT_EQ(valueAt(VolumeFractal(data), Pos(0.f, 0.f, 0.f)), 1.f) << r << " " << iterations;
        }
    }
    VolumeFractalData far;
    far.type = VolumeFractalData::Type::MANDELBOX;
    // c = (12, 12, 12) escapes in the second iteration.
    EXPECT_FLOAT_EQ(valueAt(VolumeFractal(far), Pos(2.f, 2.f, 2.f)), 0.1f);
}

TEST(VolumeFractalTest, TexmapWithoutFieldRendersAsMandelbulb) {
    VolumeFractalData data;
    data.type = VolumeFractalData::Type::TEXMAP;
    const VolumeFractal fractal(data);
    // The replacement happens in the fractal's own copy, so it can be seen right after
    // construction, before a value is asked for.
    EXPECT_EQ(fractal.data.type, VolumeFractalData::Type::MANDELBULB);
    EXPECT_EQ(valueAt(fractal, Pos(0.1f, 0.1f, 0.1f)), 1.f);
}

TEST(VolumeFractalTest, UnknownTypeStopsAtTheFirstValue) {
    VolumeFractalData data;
    data.type = VolumeFractalData::Type(7);
    // Stands outside the try block, so construction has to accept the unknown type; the exception
    // belongs to the first evaluation.
    const VolumeFractal fractal(data);
    try {
        valueAt(fractal, Pos());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // With start position 0, rfind can match only at the beginning, so this checks the prefix
        // and leaves the rest of the text open.
        EXPECT_EQ(std::string(e.what()).rfind("STOP@", 0), 0u) << e.what();
    }
}

class VolumeFractalMarchTest : public ::testing::Test, public GroupFixture {
protected:
    bool march(const VolumeFractal& fractal, const LimitedRay& ray, HitGeometry& hit) const {
        return fractal.intersect(0.f, ray, group, hit);
    }
};

TEST_F(VolumeFractalMarchTest, FindsTheSurfaceFromEmptySpace) {
    const HalfSpace field(0.f);
    const struct {
        int refineSteps;
        // How far before the surface the reported hit may lie. Each further refinement level
        // divides the step by four, so level 5 works with 0.1 / 4^4 = 0.1 / 256.
        float tolerance;
    } cases[] = {{1, 0.1f}, {5, 0.1f / 256.f}};
    for (const auto& c : cases) {
        const VolumeFractal fractal(fieldData(field, c.refineSteps));
        HitGeometry hit;
        ASSERT_TRUE(march(fractal, makeRay(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)), hit)) << c.refineSteps;
        // The last sample that was still empty, within one step of the running refinement level.
        EXPECT_LE(hit.distance(), 1.f);
        EXPECT_GE(hit.distance(), 1.f - c.tolerance - 1e-5f) << c.refineSteps;
        EXPECT_FLOAT_EQ(hit.position().z, 1.f - hit.distance());
        EXPECT_EQ(hit.shadingNormal(), Dir(0.f, 0.f, 1.f));

        fractal.finalize(0.f, group, hit);
        EXPECT_NEAR(hit.geometryNormal().z, 1.f, 1e-6f);
        EXPECT_EQ(hit.shadingNormal(), hit.geometryNormal());
        EXPECT_LE(hit.localU(), 0.5f);
        EXPECT_GE(hit.localV(), 0.f);
        EXPECT_LE(hit.localV(), 2.f);
        EXPECT_EQ(hit.mapCoordBase[0], -1);
    }
}

// The march looks for a change from the state at its origin, not for solid matter. Starting in the
// solid, it stops where the field turns empty and reports the last sample before the change, so
// the hit lies just below z = 0.
TEST_F(VolumeFractalMarchTest, FromInsideTheSolidReportsTheLastSolidSample) {
    const HalfSpace field(0.f);
    const VolumeFractal fractal(fieldData(field));
    HitGeometry hit;
    ASSERT_TRUE(march(fractal, makeRay(Pos(0.f, 0.f, -0.5f), Dir(0.f, 0.f, 1.f)), hit));
    EXPECT_LT(hit.position().z, 0.f);
    EXPECT_NEAR(hit.distance(), 0.5f, 0.001f);
}

TEST_F(VolumeFractalMarchTest, AnOriginOnAFaceOfTheBoxCountsAsInside) {
    // Solid above z = 1: an origin on the top face is solid, so the march looks for empty space.
    const HalfSpace field(2.f);
    const HalfSpace above(-100.f);
    struct Solid : Abstract::ScalarField {
        float evaluate(Pos const& point) const override { return point.z > 1.f ? 1.f : 0.f; }
    } solidAbove;
    VolumeFractalData data = fieldData(field);
    // Exchanges only the field; the marching parameters from fieldData stay.
    data.texmap = &solidAbove;
    const VolumeFractal fractal(data);
    HitGeometry hit;
    // The origin lies exactly on the box limit of 1.1. The ray leaves the solid at z = 1, after a
    // distance of 0.1, and the reported sample is still solid, so its z stays above 1.
    ASSERT_TRUE(march(fractal, makeRay(Pos(0.f, 0.f, 1.1f), Dir(0.f, 0.f, -1.f)), hit));
    EXPECT_NEAR(hit.distance(), 0.1f, 0.001f);
    EXPECT_GT(hit.position().z, 1.f);
}

TEST_F(VolumeFractalMarchTest, MissesAndLimits) {
    const HalfSpace field(0.f);
    const VolumeFractal fractal(fieldData(field));
    HitGeometry hit;
    // Outside the box: no value is asked for.
    EXPECT_FALSE(march(fractal, makeRay(Pos(0.f, 3.f, 1.f), Dir(0.f, 0.f, -1.f)), hit));
    EXPECT_FALSE(march(fractal, makeRay(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, 1.f)), hit));
    // The counter is not reset within this test, so the expected totals depend on the order of the
    // rays: 0 after the two misses, 4 after the next one.
    EXPECT_EQ(field.calls, 0);
    // In the box with no room between the limits: only the origin is evaluated (once, in four lanes).
    EXPECT_FALSE(march(fractal, makeRay(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), 0.5f, 0.6f, 0.1f), hit));
    EXPECT_EQ(field.calls, 4);
    // The surface lies beyond the far limit.
    EXPECT_FALSE(march(fractal, makeRay(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), 0.f, 0.5f), hit));
    // A ray along a face of the box, in its plane, is not cut off by that face.
    EXPECT_TRUE(march(fractal, makeRay(Pos(1.1f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)), hit));
}

TEST_F(VolumeFractalMarchTest, ParametersOutsideTheirRangesAreLimitedAndTheMarchEnds) {
    const HalfSpace field(0.f);
    const struct {
        const char* name;
        int iterations;
        int steps;
        int refine;
        float growth;
    } cases[] = {
        {"zeros", 0, 0, 0, 0.f},
        {"negative", -5, -1, -3, -2.f},
        {"not a number", 1, 1, 1, std::nanf("")},
        {"huge refinement", 10, 400, 1000000, 10.f},
    };
    for (const auto& c : cases) {
        VolumeFractalData data = fieldData(field);
        data.iterations = c.iterations;
        data.rayMarchingSteps = c.steps;
        data.refineSteps = c.refine;
        data.stepGrowth = c.growth;
        const VolumeFractal fractal(data);
        EXPECT_GE(fractal.data.iterations, 1) << c.name;
        EXPECT_GE(fractal.data.rayMarchingSteps, 1) << c.name;
        EXPECT_GE(fractal.data.refineSteps, 1) << c.name;
        EXPECT_LE(fractal.data.refineSteps, VolumeFractal::MAX_REFINE_STEPS) << c.name;
        // This also catches a growth that is not a number, because comparisons with NaN are false.
        EXPECT_GT(fractal.data.stepGrowth, 0.f) << c.name;
        HitGeometry hit;
        EXPECT_TRUE(march(fractal, makeRay(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)), hit)) << c.name;
        // The reported sample is the last empty one, so even a single coarse step must not place
        // the hit beyond the surface at distance 1.
        EXPECT_LE(hit.distance(), 1.f) << c.name << " " << hit.distance() - 1.f << " " << hit.position().z;
        // Upwards there is only empty space, so the march has to end without a hit where the ray
        // leaves the box at z = 1.1.
        EXPECT_FALSE(march(fractal, makeRay(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f)), hit)) << c.name;
    }
}

// Steps that shrink by a constant factor have a finite sum. With a factor of 0.5, say, steps
// starting at 2.2 / 4 = 0.55 would stay below 1.1 in total and not reach the surface, which lies 2
// units from the origin.
TEST_F(VolumeFractalMarchTest, AStepGrowthBelowOneStillAdvancesToTheSurface) {
    const HalfSpace field(-1.f);
    VolumeFractalData data = fieldData(field);
    data.rayMarchingSteps = 4;
    data.stepGrowth = VolumeFractal::MIN_STEP_GROWTH;
    const VolumeFractal fractal(data);
    HitGeometry hit;
    ASSERT_TRUE(march(fractal, makeRay(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)), hit));
    EXPECT_NEAR(hit.distance(), 2.f, 0.01f);
}

TEST(VolumeFractalTest, FixedAnswersOfThePrimitiveInterface) {
    GroupFixture fixture;
    const VolumeFractal fractal(bulb(10));
    for (const float time : {0.f, 0.9f}) {
        // The box does not depend on the time or the group, and an area of 0 goes together with
        // canEmit being false below.
        EXPECT_EQ(fractal.getBBox(fixture.group, time, 1.f), VolumeFractal::ORIGINAL_BBOX);
        EXPECT_EQ(fractal.getArea(&fixture.group, time), 0.f);
    }
    EXPECT_EQ(VolumeFractal::ORIGINAL_BBOX.maximum, Pos(1.1f, 1.1f, 1.1f));
    EXPECT_EQ(fractal.getIntersectionCost(), 999.f);
    EXPECT_FALSE(fractal.canEmit());
    // There is no world-space copy of a fractal, so callers of createTransformedCopy must be ready
    // for a null pointer.
    EXPECT_EQ(fractal.createTransformedCopy(fixture.group, fixture.addInstance({AffineTm::IDENTITY})).get(), nullptr);
}

TEST(VolumeFractalTest, StandaloneQueryReturnsPositionAndNormal) {
    const HalfSpace field(0.f);
    const VolumeFractalData data = fieldData(field);
    // Works from the parameter record alone, without a group, limits or a hit record, and returns
    // an optional pair of four-lane words.
    const auto hit = data.intersect(0.5f, Ray(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)));
    ASSERT_TRUE(hit.hasValue());
    const StaticArray<Float4, 2>& words = hit.value();
    // The tolerance of 0.001 covers the finest step of 0.1 / 256, about 0.0004, by which the hit
    // can fall short of the surface.
    EXPECT_NEAR(words[0][2], 0.f, 0.001f);
    EXPECT_NEAR(words[0][3], 1.f, 0.001f);
    EXPECT_NEAR(words[1][2], 1.f, 1e-6f);
    // A ray that meets no change of state gives an empty result, so value() may be read only after
    // hasValue().
    EXPECT_FALSE(data.intersect(0.5f, Ray(Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f))).hasValue());
}

} // namespace
} // namespace Tessra
