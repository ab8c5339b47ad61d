/*
 * Checks the occlusion shader against small scenes whose answer can be worked out by hand. A
 * traced case builds a probe scene, adds its covers, takes a shading point from it, sets the
 * shader's fields and calls eval with a maximum distance; 0 means open, 1 fully occluded and 0.5
 * is the neutral answer. The scene's sampler counts its draws, which tells how many rays were
 * shot, and can be pinned to one pair to fix their direction. Copying and export need no scene and
 * work on bare shader objects.
 */
#include "renderer/shaders/AoShader.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "tests/renderer/shaders/ProbeSceneFixtures.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tessra;
using namespace Tessra::Testing;

// GoogleTest owns the environment from here on and deletes it itself, so it has to come from new
// and must not be freed by hand.
static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

// The parameter goes unchanged to ProbeScene, so each test of this fixture runs once with 1 and
// once with 2 and must give the same numbers for both.
class AoShaderTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Accelerators, AoShaderTest, ::testing::Values(1, 2), acceleratorName);

TEST_P(AoShaderTest, OcclusionByCoversAndDistance) {
    struct Case {
        char const* name;
        // A cover of half size 50 at this height (none when 0) with this transparency.
        float coverHeight;
        float transparency;
        float maxDistance;
        bool invert;
        float mixExponent;
        float expected;
    };
    for (Case const& c : {
             // A ray meets a cover at height 0.01 within distance 10 unless its cosine to the
             // normal is below 0.001, so a close cover counts as complete. With distance 0.005
             // even the ray along the normal ends too early. Transparency 0.5 leaves an occlusion
             // of 0.5, and exponent 2 turns that into 0.5 * 0.5 = 0.25.
             Case{"open floor", 0.f, 0.f, 10.f, false, 1.f, 0.f},
             Case{"close opaque cover", 0.01f, 0.f, 10.f, false, 1.f, 1.f},
             Case{"cover beyond the distance", 0.01f, 0.f, 0.005f, false, 1.f, 0.f},
             Case{"half-transparent cover", 0.01f, 0.5f, 10.f, false, 1.f, 0.5f},
             Case{"mix exponent on the occlusion", 0.01f, 0.5f, 10.f, false, 2.f, 0.25f},
             Case{"cover below, not inverted", -0.01f, 0.f, 10.f, false, 1.f, 0.f},
             Case{"cover below, inverted", -0.01f, 0.f, 10.f, true, 1.f, 1.f},
             Case{"cover above, inverted", 0.01f, 0.f, 10.f, true, 1.f, 0.f},
         }) {
        ProbeScene scene(GetParam(), 5.f);
        if (c.coverHeight != 0.f) {
            scene.addPlane(c.coverHeight, 50.f, c.transparency, &scene.nodes.cover);
        }
        // Taken after the cover has been added, and used while the scene is still alive.
        ShadeContext const point = scene.shadingPoint(0.1f, 0.2f);
        AoShader shader;
        shader.invert = c.invert;
        shader.mixExponent = c.mixExponent;
        EXPECT_NEAR(shader.eval(point, c.maxDistance), c.expected, 1e-5f) << c.name;
    }
}

TEST_P(AoShaderTest, ExcludeModesAndLists) {
    struct Case {
        char const* name;
        AoShader::ExcludeMode mode;
        // The list names the cover (else an unrelated node); no list when both are false.
        bool listCover;
        bool include;
        // The close cover belongs to the shaded object itself.
        bool coverIsOwn;
        // A plane of the shaded object behind the cover.
        bool ownPlaneBehind;
        float expected;
    };
    using Mode = AoShader::ExcludeMode;
    for (Case const& c : {
             // The rows with a plane behind the cover tell looking through a hit from ending the
             // ray there: the excluded cover at 0.01 is skipped, the ray goes on to the plane at
             // 0.02 and the result is 1 instead of 0.
             Case{"empty exclude list", Mode::List, false, false, false, false, 1.f},
             Case{"cover excluded", Mode::List, true, false, false, false, 0.f},
             Case{"cover excluded, own plane behind it", Mode::List, true, false, false, true, 1.f},
             Case{"cover included", Mode::List, true, true, false, false, 1.f},
             Case{"cover not in the include list", Mode::List, false, true, false, false, 0.f},
             Case{"same: another object occludes", Mode::Same, false, false, false, false, 1.f},
             Case{"same: the own cover is looked through", Mode::Same, false, false, true, false, 0.f},
             Case{"other: the cover is looked through", Mode::Other, false, false, false, false, 0.f},
             Case{"other: own plane behind the cover", Mode::Other, false, false, false, true, 1.f},
             Case{"other: the own cover occludes", Mode::Other, false, false, true, false, 1.f},
         }) {
        ProbeScene scene(GetParam(), 5.f);
        // Passing the floor's node makes the cover part of the shaded object, which is what the
        // Same and Other modes compare; the geometry stays the same.
        scene.addPlane(0.01f, 50.f, 0.f, c.coverIsOwn ? &scene.nodes.floor : &scene.nodes.cover);
        if (c.ownPlaneBehind) {
            scene.addPlane(0.02f, 50.f, 0.f, &scene.nodes.floor);
        }
        ShadeContext const point = scene.shadingPoint(0.1f, 0.2f);
        // Only the address matters: it stands for a node that no surface in the scene carries.
        int unrelated = 0;
        ExcludedNodes nodes;
        if (c.listCover || c.include) {
            // The cast gives both branches the common type void*, since the list stores plain
            // addresses and the two pointers have different types.
            nodes.nodes.push(c.listCover ? static_cast<void*>(&scene.nodes.cover) : &unrelated);
            nodes.include = c.include;
        }
        AoShader shader;
        shader.excludeMode = c.mode;
        // Set in every case, also with an empty list, so the Same and Other rows show that these
        // modes need no entries.
        shader.setExcludeList(nodes);
        EXPECT_NEAR(shader.eval(point, 10.f), c.expected, 1e-5f) << c.name;
    }
}

TEST_P(AoShaderTest, UnknownExcludeModeStopsAtTheFirstHit) {
    ProbeScene open(GetParam(), 5.f);
    AoShader shader;
    // A value outside the modes used above. The shader accepts it silently, and it matters only
    // once a ray hits something that has to be judged.
    shader.excludeMode = AoShader::ExcludeMode(3);
    // With nothing above the floor no hit asks for the mode, so the call returns 0 instead of
    // throwing.
    EXPECT_EQ(shader.eval(open.shadingPoint(0.1f), 10.f), 0.f);

    ProbeScene covered(GetParam(), 5.f);
    covered.addPlane(0.01f, 50.f, 0.f, &covered.nodes.cover);
    EXPECT_THROW(shader.eval(covered.shadingPoint(0.1f), 10.f), Exception);
}

TEST_P(AoShaderTest, NeutralAndEmptyResultsTraceNothing) {
    struct Case {
        char const* name;
        int depth;
        float weight;
        RayType rayType;
        float maxDistance;
        float expected;
        int draws;
    };
    for (Case const& c : {
             // The shortcut to 0.5 needs three things at once: a depth of 2, a weight below a
             // limit between 0.06 and 0.07, and a base ray. The next three rows each break one of
             // them and get the full trace, four rays and an occlusion of 1.
             Case{"deep faint base ray", 2, 0.06f, RayType::BASE, 10.f, 0.5f, 0},
             Case{"deep faint reflected ray is traced", 2, 0.06f, RayType::REFLECT, 10.f, 1.f, 4},
             Case{"deep base ray above the weight limit", 2, 0.07f, RayType::BASE, 10.f, 1.f, 4},
             Case{"shallow faint base ray", 1, 0.01f, RayType::BASE, 10.f, 1.f, 4},
             Case{"zero distance", 0, 1.f, RayType::DIRECT, 0.f, 0.f, 0},
             Case{"negative distance", 0, 1.f, RayType::DIRECT, -1.f, 0.f, 0},
             Case{"NaN distance", 0, 1.f, RayType::DIRECT, std::numeric_limits<float>::quiet_NaN(), 0.f, 0},
         }) {
        ProbeScene scene(GetParam(), 5.f);
        scene.addPlane(0.01f, 50.f, 0.f, &scene.nodes.cover);
        // Not const, unlike in the tests above, because depth, weight and ray type are overwritten
        // to imitate a point reached along a longer path.
        ShadeContext point = scene.shadingPoint(0.1f);
        point.rayDepth = c.depth;
        point.weight = c.weight;
        point.rayType = c.rayType;
        AoShader shader;
        // The NaN row needs care in the shader: a test for distance <= 0 is false for NaN and
        // would let it through to the tracing.
        EXPECT_NEAR(shader.eval(point, c.maxDistance), c.expected, 1e-5f) << c.name;
        // The value alone can't show that tracing was skipped; zero draws does.
        EXPECT_EQ(scene.sampler.draws, c.draws) << c.name;
    }
    // A context that comes from no probe scene gets the neutral value, compared exactly because
    // nothing is averaged.
    EXPECT_EQ(AoShader().eval(StubShadeContext(), 10.f), 0.5f);
}

TEST_P(AoShaderTest, RayCountFollowsThePathWeight) {
    struct Case {
        int samples;
        float weight;
        int rays;
    };
    // The count is samples times weight, cut down to a whole number and at least 4: 7 * 0.7 = 4.9
    // gives 4, 10 * 0.75 = 7.5 gives 7, and 16 * 0.1 = 1.6 is raised to 4. Zero and negative
    // sample counts end at the same minimum, while 16 at weight 10 stops at 80 instead of 160.
    for (Case const& c : {Case{1, 1.f, 4}, Case{16, 1.f, 16}, Case{16, 0.5f, 8}, Case{16, 0.1f, 4},
                          Case{16, 10.f, 80}, Case{0, 1.f, 4}, Case{-5, 1.f, 4}, Case{7, 0.7f, 4},
                          Case{10, 0.75f, 7}}) {
        ProbeScene scene(GetParam(), 5.f);
        ShadeContext point = scene.shadingPoint(0.1f);
        point.weight = c.weight;
        AoShader shader;
        shader.samples = c.samples;
        // The returned value is dropped on purpose: the scene is open, and only the number of
        // draws is of interest.
        shader.eval(point, 10.f);
        EXPECT_EQ(scene.sampler.draws, c.rays) << c.samples << " samples at weight " << c.weight;
    }
}

// With the fixed pair (u1, 0) every ray leaves at the polar angle acos((1 - u1)^(1 / (p + 1))) in
// the tangent direction +x; the offset then moves it.
TEST_P(AoShaderTest, RayDirectionsFromExponentAndOffset) {
    struct Case {
        char const* name;
        float u1;
        float phongExponent;
        Dir offset;
        // What stands in the way: a small square above the point, or a thin band on a wall at
        // x = 2 at the height of a ray leaving at 0.45 degrees.
        bool band;
        float expected;
    };
    for (Case const& c : {
             // Exponent 0 gives cosine 0.5, so the ray is tan(60 degrees) = 1.73 to the side at
             // height 1, outside the half size of 0.3. Exponent 100 gives 0.5^(1/101) = 0.993,
             // about 6.7 degrees and only 0.12 to the side. With u1 = 0 the ray starts as the
             // normal (0, 0, 1) and the offset is added: (1, 0, -0.95) leaves (1, 0, 0.05), which
             // is at height 0.1 when it reaches x = 2, well over the band.
             Case{"uniform: 60 degrees passes the square", 0.5f, 0.f, Dir(0.f, 0.f, 0.f), false, 0.f},
             Case{"cosine power: close to the normal", 0.5f, 100.f, Dir(0.f, 0.f, 0.f), false, 1.f},
             Case{"offset cancels the direction: along the normal", 0.f, 0.f, Dir(0.f, 0.f, -1.f), false, 1.f},
             Case{"straight into the surface: along the normal", 0.f, 0.f, Dir(0.f, 0.f, -2.f), false, 1.f},
             Case{"below the surface: lifted to 0.45 degrees", 0.f, 0.f, Dir(1.f, 0.f, -2.f), true, 1.f},
             Case{"lifted ray misses the square", 0.f, 0.f, Dir(1.f, 0.f, -2.f), false, 0.f},
             Case{"grazing ray above the limit passes the band", 0.f, 0.f, Dir(1.f, 0.f, -0.95f), true, 0.f},
         }) {
        ProbeScene scene(GetParam(), 5.f);
        if (c.band) {
            // 2 tan(0.45 degrees) = 0.0157.
            scene.addWall(2.f, 0.0145f, 0.017f, &scene.nodes.wall);
        } else {
            scene.addPlane(1.f, 0.3f, 0.f, &scene.nodes.cover);
        }
        ShadeContext const point = scene.shadingPoint(0.f);
        // All rays now share one direction, so they hit or miss together and the result is 0 or 1
        // with nothing in between.
        scene.sampler.fixed = Vector2(c.u1, 0.f);
        AoShader shader;
        shader.phongExponent = c.phongExponent;
        shader.offset = c.offset;
        EXPECT_NEAR(shader.eval(point, 10.f), c.expected, 1e-5f) << c.name;
    }
}

TEST(AoShaderCopyTest, CopiesOwnTheirList) {
    int node = 0;
    ExcludedNodes nodes;
    nodes.nodes.push(&node);
    nodes.include = true;
    AoShader original;
    original.samples = 3;
    original.setExcludeList(nodes);

    AoShader copy(original);
    AoShader assigned;
    assigned = original;
    // Emptying the original's list after both copies were made would show through in them if they
    // shared its storage.
    original.setExcludeList(ExcludedNodes());
    // A self-assignment: an operator that released its own list before copying would lose the
    // entry here.
    assigned = static_cast<AoShader const&>(assigned);

    for (AoShader const* shader : {&copy, &assigned}) {
        EXPECT_EQ(shader->samples, 3);
        EXPECT_TRUE(shader->getExcludeList().include);
        EXPECT_EQ(shader->getExcludeList().nodes.count(&node), 1u);
    }
    EXPECT_FALSE(original.getExcludeList().include);
    EXPECT_TRUE(original.getExcludeList().nodes.empty());
}

TEST(AoShaderExportTest, WritesOnlyChangedParameters) {
    struct Case {
        char const* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(AoShader&);
        char const* expected;
    };
    for (Case const& c : {
             Case{"defaults", [](AoShader&) {}, "<map class=\"Ao\"/>"},
             Case{"samples", [](AoShader& s) { s.samples = 8; }, "<map class=\"Ao\"><samples>8</samples></map>"},
             Case{"phong exponent", [](AoShader& s) { s.phongExponent = 2.5f; },
                  "<map class=\"Ao\"><phongExponent>2.5</phongExponent></map>"},
             Case{"invert", [](AoShader& s) { s.invert = true; }, "<map class=\"Ao\"><invert>1</invert></map>"},
             Case{"offset", [](AoShader& s) { s.offset = Dir(0.f, -0.5f, 1.f); },
                  "<map class=\"Ao\"><offset>0 -0.5 1</offset></map>"},
             Case{"exclusion is not written",
                  [](AoShader& s) {
                      // Mode and list both differ from a new shader here, yet the expected text is
                      // that of the defaults.
                      s.excludeMode = AoShader::ExcludeMode::Other;
                      ExcludedNodes nodes;
                      nodes.include = true;
                      s.setExcludeList(nodes);
                  },
                  "<map class=\"Ao\"/>"},
             Case{"all in order",
                  [](AoShader& s) {
                      // The fields are set in the reverse of the expected order, so the output
                      // order can't come from the order of assignment.
                      s.offset = Dir(1.f, 0.f, 0.f);
                      s.invert = true;
                      s.mixExponent = 3.f;
                      s.phongExponent = 1.f;
                      s.samples = 2;
                  },
                  "<map class=\"Ao\"><samples>2</samples><phongExponent>1</phongExponent><mixExponent>3</mixExponent>"
                  "<invert>1</invert><offset>1 0 0</offset></map>"},
         }) {
        AoShader shader;
        c.change(shader);
        XmlWriterNode node("map", String());
        shader.exportMap(node);
        EXPECT_EQ(node.toString(false), String(c.expected)) << c.name;
    }

    AoShader withNan;
    // NaN is unequal to everything, itself included, so it counts as changed against any default.
    // Only the number of children is checked, not how the value is spelled.
    withNan.mixExponent = std::numeric_limits<float>::quiet_NaN();
    XmlWriterNode node("map", String());
    withNan.exportMap(node);
    EXPECT_EQ(node.getNumChildren(), 1);
}

} // namespace
