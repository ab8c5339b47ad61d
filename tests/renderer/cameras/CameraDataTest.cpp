/*
 * Checks the camera description: which values make it unrenderable, how the fault text reports
 * them, and how the create functions turn transforms or points into origin, target, image axes and
 * width. The validity tests start from a default description, which is valid, and change it
 * through small functions, so a rejection can be traced to that change. The creation tests use
 * cameras whose axes can be worked out by hand, with static values as well as keys, since the two
 * are stored separately and are not always treated alike.
 */
#include "renderer/cameras/CameraData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace Tessra {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Compares each component on its own, so a failure shows which axis is off; the tolerance applies
// per axis, not to the distance.
void expectNear(Pos const& actual, Pos const& expected, float const tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectNear(Dir const& actual, Dir const& expected, float const tolerance = 1e-5f) {
    expectNear(toPos(actual), toPos(expected), tolerance);
}

// Fills the keys and leaves the static value at its default. Even a single value is stored as a
// key here, which lets the tests tell one key from a static value.
template <typename T>
AnimatedType<T> keys(std::initializer_list<T> values) {
    AnimatedType<T> animated;
    animated.samples() = Array<T>(values);
    return animated;
}

// The tests below rely on this: if the default were invalid, their rejected cases would prove
// nothing about the value they change.
TEST(CameraDataTest, NewDescriptionIsAValidPerspectiveCamera) {
    CameraData const data;
    EXPECT_TRUE(data.isValid());
    EXPECT_EQ(data.type, CameraType::Perspective);
    EXPECT_FALSE(data.isTiltShifted(0.5f));
}

TEST(CameraDataTest, DescriptionsThatCannotBeRenderedAreInvalid) {
    struct Case {
        char const* name;
        std::function<void(CameraData&)> change;
    };
    Case const cases[] = {
        {"field of view of pi", [](CameraData& d) { d.fov.setStatic(3.1415927f); }},
        {"two blades", [](CameraData& d) { d.blades = 2; }},
        {"no blades", [](CameraData& d) { d.blades = 0; }},
        {"near limit not a number", [](CameraData& d) { d.minT = NaN; }},
        {"region inverted along x",
         [](CameraData& d) {
             // Both values are finite and inside 0 to 1, so their order alone makes the region
             // invalid.
             d.regionStart.x = 0.8f;
             d.regionEnd.x = 0.2f;
         }},
        {"minT equal to maxT", [](CameraData& d) { d.minT = d.maxT = 5.f; }},
        {"negative minT", [](CameraData& d) { d.minT = -1.f; }},
        {"region start equal to its end", [](CameraData& d) { d.regionStart = d.regionEnd = Vector2(0.5f, 0.5f); }},
        {"region empty along y", [](CameraData& d) { d.regionEnd.y = 0.f; }},
        {"infinite origin key",
         [](CameraData& d) {
             // The first key is fine and the second is not, so checking the first key alone would
             // let this pass.
             d.origin = keys({Pos(0.f, 0.f, 0.f), Pos(INF, 0.f, 0.f)});
         }},
        {"target not a number", [](CameraData& d) { d.target.setStatic(Pos(0.f, NaN, 1.f)); }},
        {"aspect ratio 0", [](CameraData& d) { d.originalAspectRatio = 0.f; }},
        {"unknown type", [](CameraData& d) { d.type = CameraType(5); }},
        {"parallel image axes", [](CameraData& d) { d.yVect.setStatic(Dir(2.f, 0.f, 0.f)); }},
        {"focal distance 0", [](CameraData& d) { d.focalDist.setStatic(0.f); }},
        {"f-number 0", [](CameraData& d) { d.fstop = 0.f; }},
        {"film width 0", [](CameraData& d) { d.filmWidth = 0.f; }},
        {"orthographic with negative width",
         [](CameraData& d) {
             d.type = CameraType::Orthographic;
             d.width.setStatic(-1.f);
         }},
        {"spherical without a pole axis",
         [](CameraData& d) {
             d.type = CameraType::Spherical;
             d.sphericalRoll.setStatic(Dir());
         }},
        {"cylindrical of height 0",
         [](CameraData& d) {
             d.type = CameraType::Cylindrical;
             d.height = 0.f;
         }},
    };
    for (Case const& c : cases) {
        // A fresh description for each case keeps one change from hiding behind an earlier one.
        CameraData data;
        c.change(data);
        EXPECT_FALSE(data.isValid()) << c.name;
    }
}

// The fault names the first value that makes the description unrenderable.
TEST(CameraDataTest, TheFaultNamesTheValue) {
    struct Case {
        std::function<void(CameraData&)> change;
        char const* fault;
    };
    // The infinite minT also breaks the rule for maxT, since nothing is above infinity, yet the
    // text must name minT: the limits are checked in that order.
    Case const cases[] = {
        {[](CameraData& d) { d.minT = -1.f; }, "the near limit minT '-1' is not a finite number of at least 0"},
        {[](CameraData& d) { d.minT = INF; }, "the near limit minT 'inf'"},
        {[](CameraData& d) { d.maxT = 0.f; }, "the far limit maxT '0' is not above the near limit minT '0'"},
        {[](CameraData& d) { d.regionEnd.y = NaN; }, "the region from '0 0' to '1 nan' is not finite or empty"},
        {[](CameraData& d) { d.blades = 2; }, "the aperture's blade count '2' is below 3"},
        {[](CameraData& d) { d.blades = -7; }, "the aperture's blade count '-7' is below 3"},
        {[](CameraData& d) {
             d.type = CameraType::Cylindrical;
             d.height = -2.f;
         },
         "the cylinder height '-2' is not a finite number above 0"},
    };
    for (Case const& c : cases) {
        CameraData data;
        c.change(data);
        std::string const fault = String::toNative(data.fault()).cStr();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The expected text may stop early, as it does after 'inf'.
        EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
        EXPECT_FALSE(data.isValid());
    }
    // An empty fault is the sign of a valid description, the counterpart of the cases above, where
    // a fault goes with isValid() being false.
    EXPECT_TRUE(CameraData().fault().isEmpty());
    // Any count of blades from 3 makes a polygon, whether bokeh shaping is on or not.
    for (std::int32_t const blades : {3, 257, 100000000, std::numeric_limits<std::int32_t>::max()}) {
        // The flag drives both bokeh shaping and depth of field, so each count is tried with both
        // off and with both on.
        for (bool const polygonal : {false, true}) {
            CameraData data;
            data.blades = blades;
            data.bokehPolygonal = polygonal;
            data.dofEnabled = polygonal;
            EXPECT_TRUE(data.isValid()) << blades;
        }
    }
}

TEST(CameraDataTest, OrthographicValidityReadsTheStaticUpAndWidth) {
    CameraData data;
    data.type = CameraType::Orthographic;
    // As keys, these zero vectors and the negative widths below would be useless, but the
    // description stays valid because the check reads the static values, which still hold their
    // defaults.
    data.orthoRoll.samples() = Array<Dir>{Dir(0.f, 0.f, 0.f), Dir(0.f, 0.f, 0.f)};
    data.width.samples() = Array<float>{-1.f, -1.f};
    EXPECT_TRUE(data.isValid());
    // Now the static value itself is replaced while the keys are left alone, and the result flips.
    data.orthoRoll.staticValue() = Dir();
    EXPECT_FALSE(data.isValid());
}

TEST(CameraDataTest, BakeTrianglesNeedDistinctNonCollinearUvs) {
    auto const triangle = [](Vector2 const a, Vector2 const b, Vector2 const c) {
        CameraData::BakeTriangle t;
        t.uv[0] = a;
        t.uv[1] = b;
        t.uv[2] = c;
        return t;
    };
    CameraData data;
    data.type = CameraType::TextureBake;
    data.bakeTriangles = Array<CameraData::BakeTriangle>{
        triangle(Vector2(0.f, 0.f), Vector2(1.f, 0.f), Vector2(0.f, 1.f)),
        triangle(Vector2(1.f, 0.f), Vector2(1.f, 1.f), Vector2(0.f, 1.f)),
    };
    EXPECT_TRUE(data.isValid());
    // The corners are now (1, 0), (1, 1) and (2, 2). The edges (0, 1) and (1, 2) have the cross
    // product -1, so the triangle has an area, and UVs beyond 1 are accepted.
    data.bakeTriangles[1].uv[2] = Vector2(2.f, 2.f);
    EXPECT_TRUE(data.isValid());
    // Moving this corner is what flattens the triangle: the edges from (1, 0) become (0.5, 1) and
    // (1, 2), whose cross product is 0.5 * 2 - 1 * 1 = 0. The two assignments after it keep the
    // corners as they are.
    data.bakeTriangles[1].uv[1] = Vector2(1.5f, 1.f);
    data.bakeTriangles[1].uv[2] = Vector2(2.f, 2.f);
    data.bakeTriangles[1].uv[0] = Vector2(1.f, 0.f);
    EXPECT_FALSE(data.isValid()); // (1, 0), (1.5, 1), (2, 2) are collinear
}

TEST(CameraDataTest, OrthographicFromTransform) {
    CameraData data;
    data.createOrtho(AnimatedType<AffineTm>(AffineTm::IDENTITY), 10.f);
    EXPECT_EQ(data.type, CameraType::Orthographic);
    EXPECT_TRUE(data.origin.isStatic());
    expectNear(data.origin.staticValue(), Pos(0.f, 0.f, 0.f));
    // An identity transform looks along -Z. The target is just 0.001 ahead, so the usual tolerance
    // of 1e-5 would be coarse here and a tighter one is passed.
    expectNear(data.target.staticValue(), Pos(0.f, 0.f, -0.001f), 1e-8f);
    expectNear(data.orthoRoll.staticValue(), Dir(0.f, 1.f, 0.f));
    EXPECT_FLOAT_EQ(data.width.staticValue(), 10.f);

    // A world-to-camera scale of 2 and a translation: the camera sits at the inverse image of 0.
    AffineTm const scaled(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 2.f, 0.f, 0.f), Float4(0.f, 0.f, 2.f, -8.f));
    // The third row gives 2z - 8 = 0, hence z = 4 for the camera. The width is divided by the
    // scale, 10 / 2 = 5. The description is reused, so the values of the first call must be
    // replaced.
    data.createOrtho(keys({scaled}), 10.f);
    EXPECT_TRUE(data.width.isStatic()) << "one key becomes a static value";
    EXPECT_FLOAT_EQ(data.width.staticValue(), 5.f);
    expectNear(data.origin.staticValue(), Pos(0.f, 0.f, 4.f));
    // The target lies 4 ahead, as far as the camera is from the world origin.
    expectNear(data.target.staticValue(), Pos(0.f, 0.f, 0.f));
}

TEST(CameraDataTest, PerspectiveFromTransformKeys) {
    // A camera at (0, -10, 0) looking along +Y with +Z up, as a world-to-camera transform, in two keys
    // of which the second moves it to (5, -10, 0).
    AffineTm const first(Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f), Float4(0.f, -1.f, 0.f, -10.f));
    // The first row gives x - 5 = 0, which puts the camera at x = 5; the other rows match those of
    // the first key.
    AffineTm const second(Float4(1.f, 0.f, 0.f, -5.f), Float4(0.f, 0.f, 1.f, 0.f), Float4(0.f, -1.f, 0.f, -10.f));
    CameraData data;
    // Starting from another type shows that createPerspective sets the type itself.
    data.type = CameraType::Orthographic;
    data.createPerspective(keys({first, second}), AnimatedType<float>(1.f));
    EXPECT_EQ(data.type, CameraType::Perspective);
    EXPECT_FLOAT_EQ(data.fov.staticValue(), 1.f);
    ASSERT_EQ(data.origin.sampleCount(), 2);
    ASSERT_EQ(data.xVect.sampleCount(), 2);
    expectNear(data.origin.sample(0), Pos(0.f, -10.f, 0.f));
    expectNear(data.target.sample(0), Pos(0.f, 0.f, 0.f));
    expectNear(data.origin.sample(1), Pos(5.f, -10.f, 0.f));
    // The target is placed ahead by the camera's distance from the world origin, here sqrt(25 +
    // 100), about 11.18, so its y is about 1.18. For the first key that distance is 10 and the
    // target falls on the origin.
    expectNear(data.target.sample(1), Pos(5.f, -10.f + std::sqrt(125.f), 0.f), 1e-4f);
    // The keys differ by a translation, so the image axes must be the same in both.
    for (int k = 0; k < 2; ++k) {
        expectNear(data.xVect.sample(k), Dir(1.f, 0.f, 0.f));
        expectNear(data.yVect.sample(k), Dir(0.f, 0.f, 1.f));
    }
    EXPECT_TRUE(data.isValid());
}

TEST(CameraDataTest, PerspectiveFromPointsDerivesTheImageAxes) {
    CameraData data;
    data.createPerspective(AnimatedType<Pos>(Pos(0.f, 0.f, 0.f)), AnimatedType<Pos>(Pos(0.f, 1.f, 0.f)),
                           AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)), AnimatedType<float>(0.5f));
    // The horizontal axis is the line of sight crossed with up: +Y cross +Z is +X. The reverse
    // order would mirror the image.
    expectNear(data.xVect.staticValue(), Dir(1.f, 0.f, 0.f));
    expectNear(data.yVect.staticValue(), Dir(0.f, 0.f, 1.f));
    EXPECT_FALSE(data.isTiltShifted(0.f));

    // One origin key is copied as it is; the derived axes are static.
    data.createPerspective(keys({Pos(1.f, 2.f, 3.f)}), AnimatedType<Pos>(Pos(1.f, 2.f, 0.f)),
                           AnimatedType<Dir>(Dir(0.f, 1.f, 0.f)), AnimatedType<float>(0.5f));
    // Unlike creation from a transform, which turns one key into a static value, this form keeps
    // the key.
    EXPECT_EQ(data.origin.sampleCount(), 1);
    EXPECT_TRUE(data.xVect.isStatic());
    expectNear(data.xVect.staticValue(), Dir(1.f, 0.f, 0.f));
    expectNear(data.yVect.staticValue(), Dir(0.f, 1.f, 0.f));
}

TEST(CameraDataTest, TargetWithFewerKeysIsReadAtTheOriginsKeyTimes) {
    // Three origin keys at the times 0, 0.5 and 1; the target has two keys, so at the middle key
    // it is halfway between them.
    CameraData data;
    // The origin stays put in all its keys, so any change in the axes comes from the target. Read
    // by index instead of by time, the middle key would get the target's last value.
    data.createPerspective(keys({Pos(0.f, 0.f, 0.f), Pos(0.f, 0.f, 0.f), Pos(0.f, 0.f, 0.f)}),
                           keys({Pos(1.f, 1.f, 0.f), Pos(-1.f, 1.f, 0.f)}), AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)),
                           AnimatedType<float>(0.5f));
    ASSERT_EQ(data.xVect.sampleCount(), 3);
    float const h = std::sqrt(0.5f);
    // The target at (1, 1, 0) gives the sight line (h, h, 0), and its cross product with +Z is (h,
    // -h, 0).
    expectNear(data.xVect.sample(0), Dir(h, -h, 0.f));
    expectNear(data.xVect.sample(1), Dir(1.f, 0.f, 0.f));
    expectNear(data.xVect.sample(2), Dir(h, h, 0.f));
    // All sight lines are horizontal, so the vertical image axis stays +Z although the camera
    // turns.
    for (int k = 0; k < 3; ++k) {
        expectNear(data.yVect.sample(k), Dir(0.f, 0.f, 1.f));
    }
}

TEST(CameraDataTest, SkewedAxesAreTiltShifted) {
    CameraData data;
    // Still at a right angle to the horizontal axis, but leaning along the line of sight.
    // Normalising keeps the length from being what differs.
    data.yVect.setStatic(normalize(Dir(0.f, 0.1f, 1.f)));
    EXPECT_TRUE(data.isTiltShifted(0.5f));
    // Restores the upright axis first, so that the next result comes from the horizontal axis
    // alone.
    data.yVect.setStatic(Dir(0.f, 0.f, 1.f));
    // This axis stays perpendicular to the line of sight but no longer to the vertical axis: their
    // dot product is about 0.0995. Either kind of skew counts as tilt-shift.
    data.xVect.setStatic(normalize(Dir(1.f, 0.f, 0.1f)));
    EXPECT_TRUE(data.isTiltShifted(0.5f));
}

} // namespace
} // namespace Tessra
