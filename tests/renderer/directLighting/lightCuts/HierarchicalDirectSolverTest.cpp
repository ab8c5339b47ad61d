/*
 * Tests the solver that picks lights through a light tree and a cut, the set of tree clusters
 * chosen for a shading point. SolverScene collects lights and settings and then builds the solver;
 * run() draws random pairs and asks it for samples. The first test compares probabilities with
 * pick frequencies over several configurations, and the next ones cover lights that must give
 * nothing, lights asked once, a lone environment and an empty list. The last ones work on LightCut
 * itself and check its size, heap order, bounds and the descent to a leaf.
 */
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"

#include "tests/renderer/directLighting/SampleCall.h"
#include "tests/renderer/directLighting/lightCuts/LightCutFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

// Makes the built-in settings available before any test builds a solver; GoogleTest owns the
// object.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

// Draws `count` random pairs uniform in [0, 1) into the call and makes the solver's samples.
int run(SampleCall& call, HierarchicalDirectSolver const& solver, CachedLights& cached, std::mt19937& engine,
        int const count = 64) {
    // The engine moves on with each call, so repeated runs give new picks. `count` may be at most
    // 64, the size of the call's arrays.
    call.draw(engine, count, 1.f);
    return solver.getLightSamples(call.context, count, cached);
}

struct SolverScene : CutScene {
    // The light list is built here, so lights and settings have to be in place before this call.
    // An empty scene must also initialise successfully.
    std::unique_ptr<HierarchicalDirectSolver> solver() {
        auto result = std::make_unique<HierarchicalDirectSolver>(parts);
        EXPECT_TRUE(result->init(lightList()));
        return result;
    }

    // Lights of every kind the tree tells apart: a group of one instance and material, single
    // lights facing all ways, two-sided ones, and an environment light.
    void addMixedLights(unsigned const seed) {
        std::mt19937 engine(seed);
        std::uniform_real_distribution<float> coordinate(-4.f, 4.f);
        auto const randomNormal = [&] {
            return normalize(Dir(coordinate(engine), coordinate(engine), coordinate(engine)));
        };
        SceneInstance* const instance = addInstance(11);
        Abstract::Material const* const material = addMaterial();
        for (int i = 0; i < 8; ++i) {
            // Fluxes run from 1 to 8, so the members of the group differ in importance.
            addLight(1.f + float(i), Pos(coordinate(engine), coordinate(engine), 3.f), Dir(0.f, 0.f, -1.f), instance,
                     material);
        }
        for (int i = 0; i < 12; ++i) {
            TestLight& light =
                addLight(0.5f + float(i % 4), Pos(coordinate(engine), coordinate(engine), coordinate(engine)), randomNormal());
            // Lights 0, 3, 6 and 9 of the twelve become two-sided.
            light.oneSided = i % 3 != 0;
        }
        addEnvironment(0.02f);
    }
};

// The result is 1 when some light can reach the point, and 0 when none can, a case the caller has
// to expect.
float selectionSum(HierarchicalDirectSolver const& solver, SolverScene const& scene, SampleCall const& call,
                   CachedLights& cached) {
    float sum = 0.f;
    for (auto const& light : scene.lights) {
        sum += solver.lightSelectionProb(call.context.time, call.context.position, call.context.normal,
                                         call.context.pointType, light.get(), cached);
    }
    return sum;
}

struct Configuration {
    int cutSize;
    float cutError;
    float fracLocal;
    float fracGlobal;
    int algorithm;
};

// After a plain row come a cut held to one cluster, an error bound of 0, no local share, and a
// local share of 1 with no global one. Both clustering algorithm values occur.
Configuration const CONFIGURATIONS[] = {
    {100, 0.1f, 0.33f, 0.33f, 1},
    {1, 0.1f, 0.33f, 0.33f, 1},
    {8, 0.f, 0.5f, 0.2f, 0},
    {100, 0.1f, 0.f, 0.5f, 1},
    {100, 0.02f, 1.f, 0.f, 0},
};

TEST(HierarchicalDirectSolverTest, SelectionProbabilitiesSumToOneAndMatchPickFrequencies) {
    ShadingPtType const types[] = {FrontSide, BothSides, AllDirections};
    int configurationIndex = 0;
    for (Configuration const& c : CONFIGURATIONS) {
        SCOPED_TRACE(configurationIndex++);
        SolverScene scene;
        scene.setInt(SettingId::LightsHiesolverCutSize, c.cutSize);
        scene.setFloat(SettingId::LightsHiesolverCutError, c.cutError);
        scene.setFloat(SettingId::LightsSolverFracLocal, c.fracLocal);
        scene.setFloat(SettingId::LightsSolverFractGlobal, c.fracGlobal);
        scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, c.algorithm);
        scene.addMixedLights(17);
        auto const solver = scene.solver();

        std::mt19937 engine(99);
        std::uniform_real_distribution<float> coordinate(-5.f, 5.f);
        int checkedPoints = 0;
        for (int point = 0; point < 40; ++point) {
            // The shift of 2 in z makes most normals lean upwards, towards the group of lights at
            // z = 3.
            Dir const normal =
                normalize(Dir(coordinate(engine), coordinate(engine), coordinate(engine) + 2.f));
            // The types take turns, so the points with a full pick count (0, 10, 20 and 30) use
            // FrontSide, BothSides, AllDirections and FrontSide again.
            ShadingPtType const type = types[point % 3];
            SampleCall call(Pos(coordinate(engine), coordinate(engine), coordinate(engine)),
                            type == AllDirections ? Dir() : normal, type);
            CachedLights cached;
            cached.newPoint();
            float const sum = selectionSum(*solver, scene, call, cached);
            // No light can be picked here, so there is nothing to compare. The count after the
            // loop makes sure that more than half of the 40 points were really checked.
            if (!(sum > 0.f)) {
                continue;
            }
            ++checkedPoints;
            EXPECT_NEAR(sum, 1.f, 1e-5f) << point;
            if (point % 10 != 0) {
                continue;
            }
            // 10^6 picks at the point: each light's frequency against its probability, and every
            // sample's pdf is its light's selection probability.
            std::vector<double> counts(scene.lights.size(), 0.);
            int total = 0;
            // 15625 batches of 64 picks make exactly 10^6.
            for (int batch = 0; batch < 15625; ++batch) {
                int const written = run(call, *solver, cached, engine);
                for (int i = 0; i < written; ++i) {
                    // The w of a sample position carries the id of its light, which is also the
                    // light's index in scene.lights.
                    counts[std::size_t(call.positions[i].w)] += 1.;
                }
                // Counts the picks asked for, not those written, so a pick that gives no sample
                // lowers the measured frequency instead of disappearing from it.
                total += 64;
            }
            for (std::size_t i = 0; i < scene.lights.size(); ++i) {
                float const p = solver->lightSelectionProb(call.context.time, call.context.position,
                                                           call.context.normal, type, scene.lights[i].get(), cached);
                double const frequency = counts[i] / total;
                // Standard deviation of a frequency over `total` independent picks. For p = 0.1 it
                // is 0.0003, which makes the tolerance below 0.001 + 0.0015 = 0.0025.
                double const sigma = std::sqrt(p * (1. - p) / total);
                EXPECT_NEAR(frequency, p, 0.01 * p + 5. * sigma) << "point " << point << " light " << i;
            }
            int const written = run(call, *solver, cached, engine);
            for (int i = 0; i < written; ++i) {
                Abstract::Light const* const light = scene.lights[std::size_t(call.positions[i].w)].get();
                float const p = solver->lightSelectionProb(call.context.time, call.context.position,
                                                           call.context.normal, type, light, cached);
                EXPECT_NEAR(call.samples[i].pdf, p, 1e-6f * p);
            }
        }
        EXPECT_GT(checkedPoints, 20);
    }
}

TEST(HierarchicalDirectSolverTest, LightsBehindASurfaceAreNeverPicked) {
    SolverScene scene;
    // An error bound of 0 refines the cut down to the leaves, so the two lights are judged one by
    // one.
    scene.setFloat(SettingId::LightsHiesolverCutError, 0.f);
    TestLight& above = scene.addLight(1.f, Pos(0.f, 0.f, 2.f), Dir(0.f, 0.f, -1.f));
    // Both lights face the point. Only the surface, which looks up and receives on its front side,
    // rules this one out.
    TestLight& below = scene.addLight(1.f, Pos(0.f, 0.f, -2.f), Dir(0.f, 0.f, 1.f));
    auto const solver = scene.solver();
    SampleCall call(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    CachedLights cached;
    cached.newPoint();
    // The upper light gets the whole probability, so the lower one keeps no part of it from any
    // strategy.
    EXPECT_FLOAT_EQ(solver->lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, &above, cached), 1.f);
    EXPECT_EQ(solver->lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, &below, cached), 0.f);
    std::mt19937 engine(1);
    EXPECT_EQ(run(call, *solver, cached, engine), 64);
    for (Pos const& position : call.positions) {
        EXPECT_EQ(position.w, float(above.id));
    }
}

TEST(HierarchicalDirectSolverTest, ExcludedLightsAndCulledPointsGiveNoSamples) {
    SolverScene scene;
    TestLight& light = scene.addLight(1.f, Pos(0.f, 0.f, 2.f));
    // The address of this int serves as the node handle that the exclusion list and the call have
    // in common.
    int node = 0;
    ExcludedNodes excluded;
    excluded.nodes.push(&node);
    light.excludedList = ExcludedList(excluded);
    auto const solver = scene.solver();
    std::mt19937 engine(1);

    SampleCall excludedCall(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    excludedCall.context.sourceNode = &node;
    CachedLights cached;
    cached.newPoint();
    EXPECT_EQ(run(excludedCall, *solver, cached, engine), 0);

    SampleCall culledCall(Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, 1.f), FrontSide);
    // The same cache is used for a new position, so what it holds for the last point has to be
    // dropped first.
    cached.newPoint();
    EXPECT_EQ(run(culledCall, *solver, cached, engine), 0);
    // At z = 5 with an upward normal, the light at z = 2 lies behind the surface; the probability
    // has to agree with the missing samples.
    EXPECT_EQ(solver->lightSelectionProb(0.5f, Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, 1.f), FrontSide, &light, cached), 0.f);
}

TEST(HierarchicalDirectSolverTest, EachPickedLightIsAskedOncePerCall) {
    SolverScene scene;
    TestLight& first = scene.addLight(1.f, Pos(-1.f, 0.f, 2.f));
    TestLight& second = scene.addLight(1.f, Pos(1.f, 0.f, 2.f));
    auto const solver = scene.solver();
    SampleCall call(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    CachedLights cached;
    cached.newPoint();
    std::mt19937 engine(4);
    EXPECT_EQ(run(call, *solver, cached, engine), 64);
    // The 64 picks are gathered by light before any light is asked, so each of the two gets one
    // request for all its picks.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

TEST(HierarchicalDirectSolverTest, EnvironmentAloneIsSampledThroughItsLeaf) {
    SolverScene scene;
    TestLight& environment = scene.addEnvironment(1.f);
    auto const solver = scene.solver();
    // The environment is kept outside the tree, so with no other light there is no root, and code
    // that walks the tree has to allow for that.
    EXPECT_EQ(solver->tree().root, nullptr);
    SampleCall call(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    CachedLights cached;
    cached.newPoint();
    std::mt19937 engine(4);
    EXPECT_EQ(run(call, *solver, cached, engine, 10), 10);
    EXPECT_FLOAT_EQ(call.samples[0].pdf, 1.f);
    EXPECT_FLOAT_EQ(solver->lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, &environment, cached), 1.f);
}

TEST(HierarchicalDirectSolverTest, EmptyLightListGivesNothing) {
    SolverScene scene;
    auto const solver = scene.solver();
    SampleCall call(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    CachedLights cached;
    cached.newPoint();
    std::mt19937 engine(4);
    EXPECT_EQ(run(call, *solver, cached, engine), 0);
    std::unique_ptr<TestLight> const stranger = cutLight(1.f, Pos(), Dir(0.f, 0.f, 1.f));
    // A light that was never in the solver's list has probability 0 here, whereas the combined and
    // group solvers answer 1 for a light they left out.
    EXPECT_EQ(solver->lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, stranger.get(), cached), 0.f);
}

TEST(HierarchicalDirectSolverTest, CutSizeAndErrorBoundTheRefinement) {
    struct Case {
        int cutSize;
        float cutError;
        float fracLocal;
        int expected;
    };
    // Ten lights all in front of the point: without a size limit and with error 0 the cut reaches
    // the leaves; without a local share it stays at the root.
    for (Case const c : {Case{1, 0.f, 0.33f, 1}, Case{4, 0.f, 0.33f, 4}, Case{100, 0.f, 0.33f, 10},
                         Case{100, 0.f, 0.f, 1}}) {
        SolverScene scene;
        scene.setInt(SettingId::LightsHiesolverCutSize, c.cutSize);
        scene.setFloat(SettingId::LightsHiesolverCutError, c.cutError);
        scene.setFloat(SettingId::LightsSolverFracLocal, c.fracLocal);
        for (int i = 0; i < 10; ++i) {
            scene.addLight(1.f, Pos(float(i) - 5.f, 0.f, 3.f));
        }
        auto const solver = scene.solver();
        LightCut cut;
        solver->findCut(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, cut, nullptr);
        // A refinement puts two children in place of one cluster, so the count grows by one: three
        // steps give the 4 clusters of the second case, and nine give the 10 leaves of the third.
        EXPECT_EQ(cut.heapCount, c.expected) << c.cutSize << " " << c.fracLocal;
        EXPECT_GT(cut.invTotal, 0.f);
    }
}

TEST(HierarchicalDirectSolverTest, EqualErrorsPutTheRightChildOnTop) {
    SolverScene scene;
    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, 0);
    scene.addLight(1.f, Pos(-1.f, 0.f, 2.f));
    scene.addLight(1.f, Pos(1.f, 0.f, 2.f));
    auto const solver = scene.solver();
    LightCut cut;
    // The cut begins with the root as its one cluster; refine() then replaces it with its two
    // leaves.
    cut.start(solver->tree().root, 0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, &solver->settings(), nullptr, 0);
    cut.refine();
    ASSERT_EQ(cut.heapCount, 2);
    // A leaf has nothing left to refine, so both errors are 0 and the order in the heap rests on
    // the tie rule alone.
    EXPECT_EQ(cut.heap[0].error, 0.f);
    EXPECT_EQ(cut.heap[1].error, 0.f);
    // Heap entries hold an index into the cluster array, not a node, so the node is reached in two
    // steps.
    EXPECT_EQ(cut.clusters[cut.heap[0].cluster].node, solver->tree().root->right);
}

TEST(HierarchicalDirectSolverTest, ANearNodeWithOneChildFacingAwayIsBoundedByItsFlux) {
    SolverScene scene;
    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, 0);
    scene.addLight(1.f, Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
    scene.addLight(2.f, Pos(0.5f, 0.f, -1.f), Dir(0.f, 0.f, -1.f));
    auto const solver = scene.solver();
    LightCut cut;
    // No tree is given: the call just sets the point and settings that clusterBound() works with.
    cut.start(nullptr, 0.5f, Pos(0.2f, 0.f, 0.1f), Dir(), AllDirections, &solver->settings(), nullptr, 0);
    // The point is 0.1 above the first light, while the second faces down, away from it. The bound
    // still takes in both fluxes, 1 + 2 = 3.
    EXPECT_FLOAT_EQ(cut.clusterBound(*solver->tree().root), 3.f);
}

TEST(HierarchicalDirectSolverTest, DescentTakesTheRightChildJustBelowTheBoundary) {
    SolverScene scene;
    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, 0);
    TestLight& left = scene.addLight(1.f, Pos(-1.f, 0.f, 2.f));
    TestLight& right = scene.addLight(3.f, Pos(1.f, 0.f, 2.f));
    auto const solver = scene.solver();
    LightTreeNode const* const root = solver->tree().root;
    float const fracLocal = solver->settings().fracLocal;
    LightCut::CutCluster const cluster{root, 0.f, 0};
    float const a = root->estimate + fracLocal;
    // The left child's part of the range: its flux share of fracLocal, here 1/4 of it, plus its
    // own estimate. Dividing by `a` turns this into a random number between 0 and 1.
    float const boundary = fracLocal * root->invFlux * root->left->flux + root->left->estimate;
    // The boundary belongs to the left child, so the values below hold only if that is the light
    // of flux 1.
    ASSERT_EQ(root->left->light, &left);
    // Just 5e-7 below the boundary the right child is taken already, while 5e-6 below it the left
    // one is. The switch therefore lies slightly before the exact boundary.
    float u = (boundary - 5e-7f) / a;
    EXPECT_EQ(cluster.sample(fracLocal, u).first, &right);
    u = (boundary - 5e-6f) / a;
    auto const [light, probability] = cluster.sample(fracLocal, u);
    EXPECT_EQ(light, &left);
    EXPECT_NEAR(probability, boundary / a, 1e-6f);
    // The descent rescales `u` within the chosen child's part so that it can be used again. A
    // value near the end of the left part comes out close to 1 but must stay below it.
    EXPECT_GT(u, 0.99f);
    EXPECT_LT(u, 1.f);
}

} // namespace
} // namespace Tessra
