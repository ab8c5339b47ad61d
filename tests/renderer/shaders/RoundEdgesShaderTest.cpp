/*
 * Builds small probe scenes and checks how far the shader bends the shading normal near edges,
 * inner corners and flat ground. In each test a scene supplies a shading point, a shader is
 * configured, and evalPerturbation traces its sample rays from that point. The scene's sampler
 * counts the draws, so tests see both the resulting bend and how many rays it took. Most tests run
 * once per accelerator; the copy test fixes it at 2.
 */
#include "renderer/shaders/RoundEdgesShader.h"

#include "base/common/Exception.h"
#include "tests/renderer/shaders/ProbeSceneFixtures.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tessra;
using namespace Tessra::Testing;

// The pointer itself is not needed; initialising it registers the environment before main runs the
// tests. The test framework takes ownership, so it must not be deleted here.
static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

class RoundEdgesShaderTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Accelerators, RoundEdgesShaderTest, ::testing::Values(1, 2), acceleratorName);

// Compares within 1e-5 because a settled result is an average over rays and may carry rounding.
// Where no ray may be traced at all, the radius test demands exact zeros instead.
void expectZero(Dir const& d, char const* name) {
    EXPECT_NEAR(d.x, 0.f, 1e-5f) << name;
    EXPECT_NEAR(d.y, 0.f, 1e-5f) << name;
    EXPECT_NEAR(d.z, 0.f, 1e-5f) << name;
}

// A table top from -1 to 1 whose edge at x = 1 is either open or meets a wall going up.
TEST_P(RoundEdgesShaderTest, EdgesBendTheNormal) {
    enum class Wall { None, Own, Other };
    enum class List { None, ExcludeWall, IncludeOther };
    struct Case {
        char const* name;
        float x;
        Wall wall;
        RoundEdgesShader::RoundMode mode;
        List list;
        // The sign of the bend along x; 0 for no perturbation.
        int bend;
    };
    using Mode = RoundEdgesShader::RoundMode;
    for (Case const& c : {
             Case{"far from the edge", 0.f, Wall::None, Mode::Listed, List::None, 0},
             Case{"far from the edge and the wall", 0.f, Wall::Other, Mode::Listed, List::None, 0},
             Case{"outer edge: towards the open side", 0.95f, Wall::None, Mode::Listed, List::None, 1},
             Case{"inner corner: away from the wall", 0.95f, Wall::Other, Mode::Listed, List::None, -1},
             Case{"inner corner of the object itself", 0.95f, Wall::Own, Mode::SameObject, List::None, -1},
             Case{"other wall, only the object counts", 0.95f, Wall::Other, Mode::SameObject, List::None, 1},
             Case{"excluded wall is looked through", 0.95f, Wall::Other, Mode::Listed, List::ExcludeWall, 1},
             Case{"wall not in the include list", 0.95f, Wall::Other, Mode::Listed, List::IncludeOther, 1},
             Case{"own wall counts despite the include list", 0.95f, Wall::Own, Mode::Listed, List::IncludeOther, -1},
         }) {
        // A new scene for each case keeps a wall added for one from showing up in the next.
        ProbeScene scene(GetParam(), 1.f);
        if (c.wall != Wall::None) {
            scene.addWall(1.f, 0.f, 1.f, c.wall == Wall::Own ? &scene.nodes.floor : &scene.nodes.wall);
        }
        ShadeContext const point = scene.shadingPoint(c.x, 0.05f);
        // Only the address matters: it belongs to neither the floor nor the wall, so an include
        // list holding it names nothing in the scene.
        int unrelated = 0;
        ExcludedNodes nodes;
        if (c.list == List::ExcludeWall) {
            nodes.nodes.push(&scene.nodes.wall);
        } else if (c.list == List::IncludeOther) {
            nodes.nodes.push(&unrelated);
            nodes.include = true;
        }
        RoundEdgesShader shader;
        shader.roundMode = c.mode;
        shader.setExcludeList(nodes);
        Dir const bend = shader.evalPerturbation(point, 0.2f);
        if (c.bend == 0) {
            expectZero(bend, c.name);
        } else {
            // Multiplying by the expected sign lets one check serve both directions: with bend -1
            // it demands bend.x below -0.1. The margin also rules out a bend that is mere noise.
            EXPECT_GT(float(c.bend) * bend.x, 0.1f) << c.name;
            EXPECT_LT(bend.z, 0.f) << c.name;
        }
    }
}

// Exact zeros and no draws show that the shader returns before sampling. NaN must take the same
// way out, although each ordering comparison with it is false.
TEST_P(RoundEdgesShaderTest, RadiusWithinTheRayOffsetGivesNothing) {
    // Twice the offset at |P| = 0.95 with the default shadow bias is 1.6e-6.
    for (float const radius : {1e-6f, 0.f, -0.2f, std::numeric_limits<float>::quiet_NaN()}) {
        ProbeScene scene(GetParam(), 1.f);
        ShadeContext const point = scene.shadingPoint(0.95f);
        Dir const bend = RoundEdgesShader().evalPerturbation(point, radius);
        EXPECT_EQ(bend.x, 0.f) << radius;
        EXPECT_EQ(bend.y, 0.f) << radius;
        EXPECT_EQ(bend.z, 0.f) << radius;
        EXPECT_EQ(scene.sampler.draws, 0) << radius;
    }
    Dir const stub = RoundEdgesShader().evalPerturbation(StubShadeContext(), 0.2f);
    EXPECT_TRUE(stub.x == 0.f && stub.y == 0.f && stub.z == 0.f);
}

TEST_P(RoundEdgesShaderTest, SamplingStopsHalfwayOnceSettled) {
    // With 10 samples the flat case stops after 10 / 2 + 1 = 6 draws; 11 has no whole half, so all
    // 11 are drawn. Zero and negative counts draw nothing.
    struct Case {
        float x;
        int samples;
        int draws;
    };
    // On open flat ground every ray hits the surface itself; an odd count never reaches halfway.
    // Near the edge, every ray aims 0.1 beyond the point in +x and misses.
    for (Case const& c : {Case{0.f, 10, 6}, Case{0.f, 11, 11}, Case{0.f, 1, 1}, Case{0.f, 0, 0}, Case{0.f, -3, 0},
                          Case{0.95f, 10, 10}}) {
        ProbeScene scene(GetParam(), 1.f);
        ShadeContext const point = scene.shadingPoint(c.x);
        if (c.x != 0.f) {
            // Fixing the sampler makes all rays alike. They aim at 0.95 + 0.1 = 1.05, past the
            // edge at 1, so the bend does not settle at zero and all 10 samples are used.
            scene.sampler.fixed = Vector2(0.75f, 0.5f);
        }
        RoundEdgesShader shader;
        shader.samples = c.samples;
        Dir const bend = shader.evalPerturbation(point, 0.2f);
        EXPECT_EQ(scene.sampler.draws, c.draws) << c.samples;
        if (c.x == 0.f) {
            expectZero(bend, "flat");
        }
    }
}

// The mode is looked at only when a ray hits something. The point at x = 0 lies on flat ground, so
// the first ray already gets there.
TEST_P(RoundEdgesShaderTest, UnknownRoundModeStopsAtTheFirstHit) {
    ProbeScene scene(GetParam(), 1.f);
    ShadeContext const point = scene.shadingPoint(0.f);
    RoundEdgesShader shader;
    shader.roundMode = RoundEdgesShader::RoundMode(1);
    EXPECT_THROW(shader.evalPerturbation(point, 0.2f), Exception);
}

TEST(RoundEdgesShaderCopyTest, CopiesKeepTheirOwnList) {
    // A copy made before the original's list changes still rounds with the other object's wall.
    ProbeScene scene(2, 1.f);
    scene.addWall(1.f, 0.f, 1.f, &scene.nodes.wall);
    ShadeContext const point = scene.shadingPoint(0.95f, 0.05f);
    RoundEdgesShader original;
    original.samples = 16;
    RoundEdgesShader copy(original);
    RoundEdgesShader assigned;
    assigned = original;
    ExcludedNodes nodes;
    nodes.nodes.push(&scene.nodes.wall);
    // The list has to change after both copies exist. If they shared its storage, they would look
    // through the wall too and bend towards +x like the original, instead of away from the wall.
    original.setExcludeList(nodes);

    EXPECT_GT(original.evalPerturbation(point, 0.2f).x, 0.1f);
    for (RoundEdgesShader const* shader : {&copy, &assigned}) {
        EXPECT_EQ(shader->samples, 16);
        EXPECT_LT(shader->evalPerturbation(point, 0.2f).x, -0.1f);
    }
}

} // namespace
