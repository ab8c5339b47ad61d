/*
 * Tests the grouped light solver: how init sorts lights into groups and entries, and how it then
 * picks among them. A test fills a GroupSolverScene, whose solver() numbers the lights and runs
 * init, and then queries selection probabilities or draws samples through a SampleCall. The rule
 * behind many checks is that lightSelectionProb describes exactly the distribution getLightSamples
 * draws from. Both calls share a CachedLights, which holds the data of one shading point, so a new
 * point needs a fresh one or newPoint(). Groups point at the scene's lights, so the scene must
 * outlive the solver's use.
 */
#include "GroupDirectSolverNewFixtures.h"
#include "renderer/lights/CosineDirSampler.h"
#include "renderer/lights/PrimitiveLightUniform.h"
#include "tests/renderer/lights/LightTestSupport.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Tessra::Testing {
namespace {

// GoogleTest takes ownership of the environment, hence the bare new. The initialiser at namespace
// scope registers it before the tests run.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Solver = GroupDirectSolverNew;

// Adds the probabilities of scene.lights only; lights given through add() are left out. The result
// should be 1 where some light can reach the point and 0 where none can. All the calls share the
// caller's cache, so they are answered from one per-point state.
float sumOfProbabilities(GroupSolverScene const& scene, Solver const& solver, Pos const& p, Dir const& n,
                         ShadingPtType const type, CachedLights& cached) {
    double sum = 0.;
    for (auto const& light : scene.lights) {
        sum += solver.lightSelectionProb(0.5f, p, n, type, light.get(), cached);
    }
    return float(sum);
}

// Lights without an instance never share a group, so here the number of lights is the number of
// groups: 255 is accepted and 256 refused.
TEST(GroupDirectSolverNewTest, ServesAtMost255Groups) {
    for (int const count : {255, 256}) {
        GroupSolverScene scene;
        for (int i = 0; i < count; ++i) {
            // Fluxes start at 1 because a light of zero flux would get no group and spoil the
            // count.
            scene.addLight(1.f + float(i));
        }
        bool accepted = false;
        auto const solver = scene.solver(&accepted);
        EXPECT_EQ(accepted, count == 255) << count;
        if (accepted) {
            EXPECT_EQ(solver->groups().size(), 255);
            EXPECT_EQ(scene.stats.getStatistic(Statistic::LIGHT_GROUPS), 255u);
        } else {
            // A refused list must leave no trace of grouping on the lights, so each one still
            // reads -1.
            for (auto const& light : scene.lights) {
                ASSERT_EQ(light->groupIndex, -1);
            }
        }
    }

    // One instance's thousand lights of one material are one group.
    GroupSolverScene scene;
    SceneInstance* const instance = scene.addInstance(1);
    Abstract::Material const* const material = scene.addMaterial();
    for (int i = 0; i < 1000; ++i) {
        scene.addLight(1.f, Pos(float(i), 0.f, 2.f), instance, material);
    }
    // The thousand lights count as one group, and 254 lone lights bring the total to exactly 255.
    // The limit therefore applies to groups, not to the 1254 lights.
    for (int i = 0; i < 254; ++i) {
        scene.addLight(1.f);
    }
    bool accepted = false;
    auto const solver = scene.solver(&accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(solver->groups().size(), 255);
}

TEST(GroupDirectSolverNewTest, GroupsByInstanceIdThenMaterial) {
    GroupSolverScene scene;
    SceneInstance* const seven = scene.addInstance(7);
    SceneInstance* const sevenAgain = scene.addInstance(7);
    SceneInstance* const three = scene.addInstance(3);
    SceneInstance* const huge = scene.addInstance(std::uint64_t(1) << 63);
    Abstract::Material const* const first = scene.addMaterial();
    Abstract::Material const* const second = scene.addMaterial();
    scene.addLight(1.f, Pos(), three, first);       // 0
    scene.addLight(1.f, Pos(), seven, second);      // 1
    scene.addLight(1.f, Pos(), seven, first);       // 2
    scene.addLight(1.f, Pos(), sevenAgain, first);  // 3: equal instance ids are one instance
    scene.addLight(1.f, Pos(), nullptr, first);     // 4: no instance, alone
    scene.addLight(1.f, Pos(), nullptr, first);     // 5: alone although of the same material
    scene.addLight(1.f, Pos(), huge, first);        // 6: ids compare unsigned
    scene.addLight(1.f, Pos(), seven, nullptr).environment = true; // 7: a lone environment light

    auto const solver = scene.solver();
    // Each inner list holds light numbers in group order. Lights without an instance come first,
    // then ids ascending: 3, 7 and 2^63, which would be negative and lead if compared as signed.
    // Within instance 7 the groups stand in the order of their first light: 1, then 2 with 3, then
    // 7.
    std::vector<std::vector<int>> const expected = {{4}, {5}, {0}, {1}, {2, 3}, {7}, {6}};
    ASSERT_EQ(solver->groups().size(), int(expected.size()));
    for (int g = 0; g < int(expected.size()); ++g) {
        Solver::LightGroup const& group = solver->groups()[g];
        ASSERT_EQ(group.size(), int(expected[std::size_t(g)].size())) << g;
        for (int i = 0; i < group.size(); ++i) {
            TestLight const& light = *scene.lights[std::size_t(expected[std::size_t(g)][std::size_t(i)])];
            EXPECT_EQ(group.lights[i], &light) << g;
            // The indices stored on the light must lead back to the same slot of the group that
            // holds it.
            EXPECT_EQ(light.groupIndex, g);
            EXPECT_EQ(light.indexInGroup, i);
        }
        // singleLight does not simply mean a group of size one. Groups 2, 3 and 6 also hold one
        // light, yet theirs stays null; it is set for the two lights without an instance and for
        // the environment light.
        bool const alone = g <= 1 || g == 5;
        EXPECT_EQ(group.singleLight != nullptr, alone) << g;
        if (alone) {
            EXPECT_TRUE(group.flags & Solver::GROUP_UNIFORM);
        }
    }
}

TEST(GroupDirectSolverNewTest, DampsTheEnvironmentToTwiceTheOtherLights) {
    // Without geometry the scene diagonal is the environment sphere's diameter 2, so an environment
    // flux counts a quarter.
    struct Case {
        int others;
        float envFlux;
        float expectedEnvShare;
    };
    // With two others of flux 1, 400 counts as 100 but is cut to twice their sum, 4, so the share
    // is 4 / (4 + 2) = 2/3. With a single other light the cut does not apply: 100 / 101. A flux of
    // 8 counts as 2, stays under the limit of 4 and keeps 2 / (2 + 2).
    for (Case const test : {Case{2, 400.f, 2.f / 3.f}, Case{1, 400.f, 100.f / 101.f}, Case{2, 8.f, 2.f / 4.f}}) {
        GroupSolverScene scene;
        for (int i = 0; i < test.others; ++i) {
            scene.addLight(1.f);
        }
        scene.addLight(test.envFlux).environment = true;
        auto const solver = scene.solver();
        // The environment light is added last, so its entry has index `others`; as the last entry,
        // its running share has to reach 1.
        Solver::LightEntry const& env = solver->entries()[test.others];
        EXPECT_NEAR(env.share, test.expectedEnvShare, 1e-6f) << test.others << " " << test.envFlux;
        EXPECT_NEAR(solver->entries()[test.others].runningShare, 1.f, 1e-6f);
    }

    // A light without power is never chosen and has no group.
    GroupSolverScene scene;
    scene.addLight(1.f);
    TestLight& dark = scene.addLight(0.f);
    auto const solver = scene.solver();
    EXPECT_EQ(solver->entries().size(), 1);
    EXPECT_EQ(dark.solverIndex, -1);
    EXPECT_EQ(dark.groupIndex, -1);
    CachedLights cached;
    // A light outside the table is answered with 1, not 0. Such a light must therefore stay out of
    // any sum of probabilities that is expected to give 1.
    EXPECT_EQ(solver->lightSelectionProb(0.5f, Pos(), Dir(), AllDirections, &dark, cached), 1.f);
}

TEST(GroupDirectSolverNewTest, PicksUniformlyInsideGroupsOfEqualPower) {
    struct Case {
        std::vector<float> fluxes;
        bool uniform;
    };
    for (Case const& test : {Case{{1.f, 1.015f, 0.99f}, true}, Case{{1.f, 1.5f}, false}, Case{{1.f, 1.f, 3.f}, false}}) {
        GroupSolverScene scene;
        // With no local share, half of the choice follows flux and half is uniform, so the
        // expected values don't depend on the point.
        scene.setFractions(0.f, 0.5f);
        SceneInstance* const instance = scene.addInstance(1);
        Abstract::Material const* const material = scene.addMaterial();
        double total = 0.;
        for (float const flux : test.fluxes) {
            scene.addLight(flux, Pos(), instance, material);
            total += flux;
        }
        auto const solver = scene.solver();
        ASSERT_EQ(solver->groups().size(), 1);
        EXPECT_EQ((solver->groups()[0].flags & Solver::GROUP_UNIFORM) != 0, test.uniform);
        CachedLights cached;
        float const n = float(test.fluxes.size());
        for (std::size_t i = 0; i < test.fluxes.size(); ++i) {
            // For fluxes 1 and 1.5 the first light gets 0.5 * 0.4 + 0.5 / 2 = 0.45 and the second
            // 0.55. In the nearly equal group each light gets exactly 1/3; weighting by flux would
            // give the light of 1.015 about 0.3356, well outside the tolerance.
            float const expected = test.uniform ? 1.f / n : 0.5f * float(test.fluxes[i] / total) + 0.5f / n;
            EXPECT_NEAR(solver->lightSelectionProb(0.5f, Pos(), Dir(), AllDirections, scene.lights[i].get(), cached),
                        expected, 1e-6f);
        }
    }
}

TEST(GroupDirectSolverNewTest, VanishingLocalShareUsesTheGlobalTableAlone) {
    // Local shares up to 1e-6 must behave exactly like 0, which is why fracLocal is compared
    // without a tolerance.
    for (float const local : {0.f, 1e-7f, 1e-6f}) {
        GroupSolverScene scene;
        scene.setFractions(local, 0.33f);
        scene.addLight(1.f).bound = 5.f;
        scene.addLight(3.f).bound = -1.f; // the per-point bound would cull it
        auto const solver = scene.solver();
        EXPECT_EQ(solver->fracLocal(), 0.f);
        EXPECT_FLOAT_EQ(solver->fracGlobal() + solver->fracUniform(), 1.f);

        CachedLights cached;
        SampleCall call(Pos(), Dir(), AllDirections);
        for (int i = 0; i < 64; ++i) {
            call.randoms[i] = Vector2(0.5f, (float(i) + 0.5f) / 64.f);
        }
        EXPECT_EQ(solver->getLightSamples(call.context, 64, cached), 64);
        EXPECT_EQ(cached.localCount, 0);
        // The first light has 1 of 4 units of flux: 0.25 * 0.33 from the global table plus half of
        // the uniform 0.67, about 0.4175. The second light keeps the remaining 0.5825 despite its
        // negative bound, because no per-point table is consulted.
        float const expectedFirst = 0.25f * 0.33f + 0.67f / 2.f;
        EXPECT_NEAR(solver->lightSelectionProb(0.5f, Pos(), Dir(), AllDirections, scene.lights[0].get(), cached),
                    expectedFirst, 1e-6f);
        EXPECT_NEAR(sumOfProbabilities(scene, *solver, Pos(), Dir(), AllDirections, cached), 1.f, 1e-6f);
        // Still zero after the probability queries: neither sampling nor asking for a probability
        // may build the per-point table.
        EXPECT_EQ(cached.localCount, 0);
    }
}

// A combined group of two one-sided lights at height 2 that emit downwards.
void addCeiling(GroupSolverScene& scene) {
    // Sharing both instance and material is what merges the two lights into one group. Their
    // fluxes 1 and 2 give the sum of 3 that the bound test expects.
    SceneInstance* const instance = scene.addInstance(1);
    Abstract::Material const* const material = scene.addMaterial();
    scene.addLight(1.f, Pos(-1.f, 0.f, 2.f), instance, material);
    scene.addLight(2.f, Pos(1.f, 0.f, 2.f), instance, material);
}

TEST(GroupDirectSolverNewTest, GroupsThatCannotReachThePointGetNothing) {
    GroupSolverScene scene;
    addCeiling(scene);
    auto const solver = scene.solver();
    ASSERT_EQ(solver->groups().size(), 1);

    struct Case {
        Pos p;
        Dir n;
        ShadingPtType type;
        bool lit;
    };
    Dir const up(0.f, 0.f, 1.f);
    // The emitters sit at z = 2 and face down, so z = 0 is in front of them and z = 3 behind. The
    // last two cases differ only in the point type: a surface turned away gets nothing as
    // FrontSide but is lit as BothSides.
    for (Case const test : {Case{Pos(0.f, 0.f, 0.f), up, FrontSide, true},
                            Case{Pos(0.f, 0.f, 3.f), up, FrontSide, false},         // behind the emitters
                            Case{Pos(0.f, 0.f, 3.f), Dir(), AllDirections, false},  // also in a medium
                            Case{Pos(0.f, 0.f, 0.f), -up, FrontSide, false},        // faces away
                            Case{Pos(0.f, 0.f, 0.f), -up, BothSides, true}}) {
        CachedLights cached;
        SampleCall call(test.p, test.n, test.type);
        for (int i = 0; i < 8; ++i) {
            call.randoms[i] = Vector2(0.1f * float(i), 0.3f);
        }
        int const written = solver->getLightSamples(call.context, 8, cached);
        float const sum = sumOfProbabilities(scene, *solver, test.p, test.n, test.type, cached);
        // Sampling and probability must agree on culling: a point that gets no samples must also
        // report 0 for each light, or the two would describe different distributions.
        EXPECT_EQ(written, test.lit ? 8 : 0) << test.p.z << " " << test.n.z;
        EXPECT_NEAR(sum, test.lit ? 1.f : 0.f, 1e-6f);
    }

    // Beside another light, the culled group loses its global and uniform shares too.
    GroupSolverScene mixed;
    addCeiling(mixed);
    // A bound of 0 still keeps a light, unlike a negative one. Above the ceiling this light must
    // take the whole probability; if the culled group kept its global and uniform shares, the
    // result would fall short of 1.
    mixed.addLight(100.f, Pos(0.f, 0.f, 10.f)).bound = 0.f;
    auto const mixedSolver = mixed.solver();
    CachedLights cached;
    Pos const above(0.f, 0.f, 3.f);
    EXPECT_EQ(mixedSolver->lightSelectionProb(0.5f, above, Dir(), AllDirections, mixed.lights[0].get(), cached), 0.f);
    EXPECT_NEAR(mixedSolver->lightSelectionProb(0.5f, above, Dir(), AllDirections, mixed.lights[2].get(), cached), 1.f,
                1e-6f);
}

TEST(GroupDirectSolverNewTest, BoundFallsWithDistanceAndFollowsTheEmissionCone) {
    GroupSolverScene scene;
    addCeiling(scene);
    auto const solver = scene.solver();
    Solver::LightGroup const& group = solver->groups()[0];
    EXPECT_FLOAT_EQ(group.fluxSum, 3.f);
    EXPECT_EQ(group.coneAxis, Dir(0.f, 0.f, -1.f));
    // Both lights have the same normal, so the cone has no opening angle and its cosine is exactly
    // 1.
    EXPECT_EQ(group.coneCos, 1.f);
    EXPECT_FLOAT_EQ(group.cullingPoint.z, 2.f);

    Dir const up(0.f, 0.f, 1.f);
    // The emitters are at z = 2, so z = -8 is ten units below and z = -18 twenty. Inverse-square
    // falloff gives (10 / 20)^2 = 0.25 for a point source; the tolerance leaves room for the
    // group's extent.
    float const near = group.bound(0.5f, Pos(0.f, 0.f, -8.f), up, FrontSide);
    float const far = group.bound(0.5f, Pos(0.f, 0.f, -18.f), up, FrontSide);
    EXPECT_GT(near, 0.f);
    // Ten and twenty units away: about a quarter.
    EXPECT_NEAR(far / near, 0.25f, 0.02f);
    // Straight below beats far to the side, and a point level with the emitters sees no emission.
    EXPECT_GT(near, group.bound(0.5f, Pos(30.f, 0.f, 0.f), Dir(), AllDirections));
    // At the emitters' own height the direction is at right angles to the cone axis. The bound
    // must be negative there, not merely zero, since the negative sign is what marks a group as
    // culled.
    EXPECT_LT(group.bound(0.5f, Pos(30.f, 0.f, 2.f), Dir(), AllDirections), 0.f);
}

TEST(GroupDirectSolverNewTest, AnExcludedLightConsumesItsPairs) {
    // The two integers serve only as distinct addresses; their values are not read.
    int node = 0;
    int otherNode = 0;
    GroupSolverScene scene;
    TestLight& excluding = scene.addLight(1.f);
    TestLight& lit = scene.addLight(1.f);
    ExcludedNodes nodes;
    nodes.nodes.push(&node);
    excluding.excludedList = ExcludedList(nodes);
    auto const solver = scene.solver();

    // Each run reseeds the engine with 3 and starts with an empty cache, so both runs see the same
    // 64 pairs and differ only in the source node.
    auto const sampleAt = [&](void const* const sourceNode) {
        excluding.received.clear();
        lit.received.clear();
        CachedLights cached;
        SampleCall call(Pos(), Dir(), AllDirections);
        call.context.sourceNode = sourceNode;
        std::mt19937 engine(3);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (Vector2& pair : call.randoms) {
            // x is drawn in a statement of its own because C++ does not fix the order in which
            // function arguments are evaluated. Two draws inside one constructor call could swap
            // coordinates between compilers.
            float const x = uniform(engine);
            pair = Vector2(x, uniform(engine));
        }
        return solver->getLightSamples(call.context, 64, cached);
    };
    int const both = sampleAt(&otherNode);
    // Copied here, because the next run clears the recorded pairs of both lights.
    std::vector<Vector2> const litPairs = lit.received;
    std::size_t const excludedPairs = excluding.received.size();
    EXPECT_EQ(both, 64);
    int const onlyLit = sampleAt(&node);
    EXPECT_TRUE(excluding.received.empty());
    // Pairs that fall to the excluded light are lost, not handed to another one. If it took k
    // pairs in the first run, the second returns 64 - k samples, and the other light must receive
    // the same pairs in the same order as before.
    EXPECT_EQ(onlyLit, 64 - int(excludedPairs));
    ASSERT_EQ(lit.received.size(), litPairs.size());
    for (std::size_t i = 0; i < litPairs.size(); ++i) {
        EXPECT_EQ(lit.received[i], litPairs[i]);
    }
}

TEST(GroupDirectSolverNewTest, RescaledRandomsStayBelowOne) {
    GroupSolverScene scene;
    scene.setFractions(0.4f, 0.3f);
    SceneInstance* const instance = scene.addInstance(1);
    Abstract::Material const* const material = scene.addMaterial();
    for (int i = 0; i < 5; ++i) {
        scene.addLight(1.f + float(i), Pos(float(i), 0.f, 2.f), instance, material);
    }
    scene.addLight(2.f, Pos(0.f, 5.f, 2.f), scene.addInstance(2), scene.addMaterial());
    scene.addLight(2.f, Pos(0.f, 5.f, 2.f), scene.addInstance(3), scene.addMaterial());
    scene.addLight(1.f);
    auto const solver = scene.solver();

    // After choosing a light, a random number is stretched to fill [0, 1) again, and rounding can
    // push it up to 1. The list therefore has the two largest floats below 1, and 0.3 with its
    // neighbour just below: 0.3 is the global share and also what remains for the uniform pick.
    float const edges[] = {0.f, 0.3f, 0.29999998f, 0.5f, 0.99999988f, 0.99999994f};
    CachedLights cached;
    SampleCall call(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f), FrontSide);
    int count = 0;
    for (float const u0 : edges) {
        for (float const u1 : edges) {
            call.randoms[count++] = Vector2(u0, u1);
        }
    }
    // All 36 combinations must produce a sample, so no edge value may fall between two entries of
    // a table.
    EXPECT_EQ(solver->getLightSamples(call.context, count, cached), count);
    for (auto const& light : scene.lights) {
        for (Vector2 const& pair : light->received) {
            EXPECT_GE(pair.x, 0.f);
            EXPECT_LT(pair.x, 1.f);
            EXPECT_GE(pair.y, 0.f);
            EXPECT_LT(pair.y, 1.f);
        }
    }
}

TEST(GroupDirectSolverNewTest, ThePerPointTableIsKeptUntilTheNextPoint) {
    GroupSolverScene scene;
    addCeiling(scene);
    // The probe's bound is the same everywhere while the ceiling's falls with distance. Its share
    // therefore differs between a, one unit below the ceiling, and b, 52 units below.
    scene.addLight(1.f).bound = 0.5f;
    auto const solver = scene.solver();
    Dir const up(0.f, 0.f, 1.f);
    Pos const a(0.f, 0.f, 1.f);
    Pos const b(0.f, 0.f, -50.f);
    Abstract::Light const* const probe = scene.lights[2].get();

    CachedLights fresh;
    float const atB = solver->lightSelectionProb(0.5f, b, up, FrontSide, probe, fresh);
    CachedLights cached;
    SampleCall call(a, up, FrontSide);
    call.randoms[0] = Vector2(0.5f, 0.5f);
    solver->getLightSamples(call.context, 1, cached);
    float const atA = solver->lightSelectionProb(0.5f, a, up, FrontSide, probe, cached);
    // Guards the test itself: with equal values the next comparison could not tell a kept table
    // from a rebuilt one.
    EXPECT_NE(atA, atB);
    // The cache does not notice that the position changed and still answers for a. Callers have to
    // call newPoint() before they move on, or they get the probabilities of the previous point.
    EXPECT_EQ(solver->lightSelectionProb(0.5f, b, up, FrontSide, probe, cached), atA);
    cached.newPoint();
    EXPECT_EQ(solver->lightSelectionProb(0.5f, b, up, FrontSide, probe, cached), atB);
}

TEST(GroupDirectSolverNewTest, GroupsAMeshOfTriangleLights) {
    using TriangleLight = PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>;
    GroupSolverScene scene;
    SceneInstance* const instance = scene.addInstance(4);
    Abstract::Material const* const material = scene.addMaterial();
    // The scene stores only bare pointers to lights passed to add(), so this vector owns the
    // triangles and must live as long as the solver is used.
    std::vector<std::unique_ptr<TriangleLight>> triangles;
    // A 10 x 10 grid of downward-facing triangles at height 3.
    for (int i = 0; i < 100; ++i) {
        Pos const a(float(i % 10) - 5.f, float(i / 10) - 5.f, 3.f);
        // The order of the corners sets the facing: (0, 0.5, 0) x (0.5, 0, 0) = (0, 0, -0.25),
        // which points down. Swapping the last two would turn the mesh upwards.
        TransformedTriangle const triangle = LightTesting::transformed(
            LightTesting::flatTriangle(a, a + Dir(0.f, 0.5f, 0.f), a + Dir(0.5f, 0.f, 0.f)));
        triangles.push_back(std::make_unique<TriangleLight>(&triangle, CosineDirSampler(), WideRGB(1.f, 1.f, 1.f),
                                                            AnimatedType<Pos>(), false));
        triangles.back()->instance = instance;
        triangles.back()->material = material;
        scene.add(*triangles.back());
    }
    auto const solver = scene.solver();
    ASSERT_EQ(solver->groups().size(), 1);
    Solver::LightGroup const& group = solver->groups()[0];
    // All triangles have area 0.125 and the same emission, hence equal flux, which makes the group
    // uniform.
    EXPECT_TRUE(group.flags & Solver::GROUP_UNIFORM);
    EXPECT_NEAR(group.coneAxis.z, -1.f, 1e-6f);
    EXPECT_NEAR(group.cullingNormal.z, -1.f, 1e-6f);
    EXPECT_NEAR(group.cullingPoint.z, 3.f, 1e-6f);

    Dir const up(0.f, 0.f, 1.f);
    for (Pos const p : {Pos(0.f, 0.f, 0.f), Pos(2.f, -3.f, 1.f), Pos(0.f, 0.f, 4.f)}) {
        CachedLights cached;
        SampleCall call(p, up, FrontSide);
        for (int i = 0; i < 64; ++i) {
            // 37 is odd and so coprime to 64: i * 37 mod 64 visits each value once (0, 37, 10,
            // ...). The y values cover the range evenly without rising along with x.
            call.randoms[i] = Vector2((float(i) + 0.5f) / 64.f, float((i * 37) % 64) / 64.f);
        }
        int const written = solver->getLightSamples(call.context, 64, cached);
        bool const below = p.z < 3.f;
        EXPECT_EQ(written, below ? 64 : 0);
        for (int i = 0; i < written; ++i) {
            EXPECT_NEAR(call.positions[i].z, 3.f, 1e-5f);
            EXPECT_GT(call.samples[i].pdf, 0.f);
        }
        double sum = 0.;
        // Summed by hand because these triangles are not in scene.lights, which sumOfProbabilities
        // walks.
        for (auto const& triangle : triangles) {
            sum += solver->lightSelectionProb(0.5f, p, up, FrontSide, triangle.get(), cached);
        }
        EXPECT_NEAR(sum, below ? 1. : 0., 1e-5);
    }
}

TEST(GroupDirectSolverNewTest, WithoutLightsNothingIsSampled) {
    GroupSolverScene scene;
    bool accepted = false;
    auto const solver = scene.solver(&accepted);
    // An empty light list is not a refusal: init succeeds, and sampling afterwards returns 0
    // instead of needing a check by the caller.
    EXPECT_TRUE(accepted);
    CachedLights cached;
    SampleCall call(Pos(), Dir(), AllDirections);
    EXPECT_EQ(solver->getLightSamples(call.context, 64, cached), 0);
}

// A scene of combined groups (several materials in several instances, one-sided and two-sided,
// glossy, fluxes equal and unequal) and lone lights, one of which never reaches a point.
void buildRandomScene(GroupSolverScene& scene, std::mt19937& engine) {
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    for (int instanceId = 0; instanceId < 4; ++instanceId) {
        // The ids fall from 10 to 7, so the order of creation is the reverse of the order by
        // instance id and the solver has to rearrange the lights.
        SceneInstance* const instance = scene.addInstance(std::uint64_t(10 - instanceId));
        for (int m = 0; m < 3; ++m) {
            auto* const material = static_cast<PlainMaterial*>(scene.addMaterial());
            material->emission.twosided = m == 1;
            material->emission.glossiness = m == 2 ? 0.8f : 0.f;
            int const count = 1 + int(uniform(engine) * 6.f);
            bool const equal = uniform(engine) < 0.3f;
            Pos const base(uniform(engine) * 10.f - 5.f, uniform(engine) * 10.f - 5.f, 2.f + uniform(engine) * 3.f);
            for (int i = 0; i < count; ++i) {
                TestLight& light = scene.addLight(equal ? 2.f : 0.5f + 4.f * uniform(engine),
                                                  base + Dir(uniform(engine), uniform(engine), 0.f), instance, material);
                // x and y stay within half a unit of zero against z = -1, so normals tilt at most
                // about 35 degrees from straight down and a group's emission cone really opens.
                light.normal = normalize(Dir(uniform(engine) - 0.5f, uniform(engine) - 0.5f, -1.f));
                // Has to match the material's twosided flag set above: only m == 1 emits to both
                // sides.
                light.oneSided = m != 1;
                // Recording stays off because the test draws a million pairs per point, which
                // would all be stored.
                light.recording = false;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        TestLight& light = scene.addLight(1.f + uniform(engine));
        light.bound = i == 2 ? -1.f : 0.1f + uniform(engine);
        light.environment = i == 0;
        light.recording = false;
    }
}

TEST(GroupDirectSolverNewTest, ProbabilitiesSumToOneAndMatchThePicks) {
    struct Fractions {
        float local;
        float global;
    };
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    for (Fractions const fractions : {Fractions{0.33f, 0.33f}, Fractions{0.f, 0.5f}, Fractions{1.f, 0.f},
                                      Fractions{0.6f, 0.4f}}) {
        GroupSolverScene scene;
        scene.setFractions(fractions.local, fractions.global);
        buildRandomScene(scene, engine);
        auto const solver = scene.solver();

        int checkedPoints = 0;
        for (int point = 0; point < 40; ++point) {
            Pos const p(uniform(engine) * 16.f - 8.f, uniform(engine) * 16.f - 8.f, uniform(engine) * 8.f - 3.f);
            ShadingPtType const type = point % 3 == 0 ? AllDirections : (point % 3 == 1 ? FrontSide : BothSides);
            Dir const n = type == AllDirections ? Dir() : normalize(Dir(uniform(engine) - 0.5f, uniform(engine) - 0.5f, 1.f));
            // One cache serves the probabilities and the draws of this point, so both rest on the
            // same per-point table.
            CachedLights cached;
            std::vector<float> probabilities;
            double sum = 0.;
            for (auto const& light : scene.lights) {
                probabilities.push_back(solver->lightSelectionProb(0.5f, p, n, type, light.get(), cached));
                sum += probabilities.back();
            }
            // The comparison with exactly 0 is deliberate: culled lights report a true 0, while a
            // tiny nonzero sum goes on to fail the assertion below.
            if (sum == 0.) {
                continue; // no light reaches the point
            }
            ++checkedPoints;
            ASSERT_NEAR(sum, 1., 1e-5) << fractions.local << " point " << point;
            // All points get the check of the sum, but only the first nine go on to the costly
            // draws. As the point type cycles by three, that is up to three points for each type.
            if (point >= 9) {
                continue;
            }

            constexpr int DRAWS = 1000000;
            std::vector<int> picks(scene.lights.size(), 0);
            SampleCall call(p, n, type);
            for (int drawn = 0; drawn < DRAWS; drawn += 64) {
                for (Vector2& pair : call.randoms) {
                    float const x = uniform(engine);
                    pair = Vector2(x, uniform(engine));
                }
                int const written = solver->getLightSamples(call.context, 64, cached);
                ASSERT_EQ(written, 64);
                for (int i = 0; i < written; ++i) {
                    // The w component carries the id of the light that made the sample. addLight
                    // numbers lights in list order, so the id indexes both picks and
                    // probabilities.
                    int const id = int(call.positions[i].w);
                    ++picks[std::size_t(id)];
                    ASSERT_NEAR(call.samples[i].pdf, probabilities[std::size_t(id)], 1e-6f);
                }
            }
            // Draws come in blocks of 64, so the real count is DRAWS rounded up to a multiple of
            // 64; for 1000000 that is 15625 full blocks and nothing is added.
            double const total = double((DRAWS + 63) / 64 * 64);
            for (std::size_t i = 0; i < picks.size(); ++i) {
                double const expected = probabilities[i];
                double const frequency = double(picks[i]) / total;
                // Standard deviation of a binomial frequency. For a probability of 0.25 it is
                // about 0.00043, so six of them allow 0.0026, stricter than the flat 0.01. For
                // probability 0 it vanishes, and only the 1e-6 is left, which is one pick in a
                // million.
                double const sigma = std::sqrt(expected * (1. - expected) / total);
                EXPECT_LT(std::fabs(frequency - expected), 0.01) << "light " << i;
                EXPECT_LE(std::fabs(frequency - expected), 6. * sigma + 1e-6) << "light " << i;
            }
        }
        // Keeps the test from passing emptily: if most points were skipped as unlit, hardly
        // anything would have been checked.
        EXPECT_GT(checkedPoints, 20) << fractions.local;
    }
}

} // namespace
} // namespace Tessra::Testing
