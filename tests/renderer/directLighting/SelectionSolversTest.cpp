/*
 * Tests two solvers that pick a light for each random pair, one over single lights and one over
 * groups of lights. The typed tests put both through the same checks: probabilities that sum to 1
 * and match the picks, excluded lights, strategy shares and the reuse of per-point data. The plain
 * tests pin down the shares and groups of one solver with worked numbers. In each test the lights
 * and settings go into a SolverSession first, then the solver is initialised from its light list,
 * and newPoint() readies the cache before the solver is queried at a point.
 */
#include "renderer/api/Settings.h"
#include "renderer/directLighting/CombinedDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolver.h"

#include "SolverTestSupport.h"
#include "renderer/scene/SceneInstance.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace Tessra {
namespace {

using Testing::TestLight;
using Testing::SolverSession;

// Runs during static initialisation, so the built-in settings are registered before the first test
// starts. GoogleTest takes ownership of the environment and deletes it.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// Instances that only carry an id for grouping.
class InstancePool {
public:
    // Lights keep the returned raw pointer, so the pool must live as long as they are used.
    // Holding the instances by unique_ptr keeps their addresses fixed while the vector grows.
    SceneInstance* make(std::uint64_t const id) {
        instances.push_back(std::make_unique<SceneInstance>(nullptr, id, nullptr, nullptr));
        return instances.back().get();
    }

private:
    std::vector<std::unique_ptr<SceneInstance>> instances;
};

template <typename Solver>
class SelectionSolverTest : public ::testing::Test {
protected:
    // Call this after the last light and setting of the test: the list is taken from the lights
    // present now and exists only during init. A failed init is reported, but the solver is still
    // returned.
    std::unique_ptr<Solver> initialised() {
        auto solver = std::make_unique<Solver>(world.parts);
        LightList const list = world.lightList();
        EXPECT_TRUE(solver->init(list));
        return solver;
    }

    SolverSession world;
    InstancePool instances;
};

using Solvers = ::testing::Types<CombinedDirectSolver, GroupDirectSolver>;
TYPED_TEST_SUITE(SelectionSolverTest, Solvers);

// A mixed scene: three single lights, a mesh instance of four lights, an environment and a light
// without power; random points, the local strategy on.
TYPED_TEST(SelectionSolverTest, ProbabilitiesSumToOneAndMatchPickFrequencies) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> coordinate(-4.f, 4.f);
    // The ids 10, 11 and 12 differ, so each of these lights forms a group of its own in the group
    // solver, whereas the four mesh lights below share one instance.
    for (int k = 0; k < 3; ++k) {
        this->world.add(1.f + float(k), Pos(coordinate(engine), coordinate(engine), 2.f)).instance =
            this->instances.make(std::uint64_t(10 + k));
    }
    SceneInstance* const mesh = this->instances.make(99);
    for (int k = 0; k < 4; ++k) {
        this->world.add(0.5f, Pos(float(k), 3.f, 3.f)).instance = mesh;
    }
    this->world.add(0.01f, Pos(0.f, 0.f, 50.f), true);
    // A light without power gets no place in the solver. The check counts its probability as 0 and
    // so also expects no noticeable share of picks for it.
    this->world.add(0.f, Pos(7.f, 7.f, 7.f)).instance = this->instances.make(5);
    auto const solver = this->initialised();
    // Each point has its own seed, and the check makes a fresh cache for it, so nothing carries
    // over from the point before.
    for (std::uint32_t point = 0; point < 3; ++point) {
        Pos const position(coordinate(engine), coordinate(engine), 0.f);
        Testing::expectConsistentSelection(*solver, this->world.owned, position, Dir(0.f, 0.f, 1.f), 100 + point);
    }
}

TYPED_TEST(SelectionSolverTest, NoLightsWriteNothing) {
    this->world.add(0.f, Pos(0.f, 0.f, 1.f));
    auto const solver = this->initialised();
    EXPECT_TRUE(solver->lights.empty());
    // Index -1 marks a light that the solver left out.
    EXPECT_EQ(this->world.owned[0]->solverIndex, -1);
    CachedLights cached;
    cached.newPoint();
    // For a left-out light the solver answers 1, not 0. Code that sums probabilities therefore has
    // to look at solverIndex first, as expectConsistentSelection does.
    EXPECT_EQ(solver->lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, this->world.owned[0].get(), cached),
              1.f);
    Testing::SampleCall batch(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    std::mt19937 engine(3);
    batch.draw(engine, 64);
    EXPECT_EQ(solver->getLightSamples(batch.context, 64, cached), 0);
}

// An excluded light's picks give no samples; the others still do.
TYPED_TEST(SelectionSolverTest, ExcludedLightsGiveNoSamples) {
    // Only the address of this int matters: it stands for a scene node, and the light's exclusion
    // list and the call's sourceNode must name the same one.
    int node = 0;
    TestLight& excluded = this->world.add(1.f, Pos(0.f, 0.f, 2.f));
    ExcludedNodes nodes;
    nodes.nodes.push(&node);
    excluded.excludedList = ExcludedList(nodes);
    this->world.add(1.f, Pos(1.f, 0.f, 2.f));
    auto const solver = this->initialised();

    Testing::SampleCall batch(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    batch.context.sourceNode = &node;
    std::mt19937 engine(5);
    batch.draw(engine, 64);
    CachedLights cached;
    cached.newPoint();
    int const written = solver->getLightSamples(batch.context, 64, cached);
    EXPECT_GT(written, 0);
    // Picks that fall on the excluded light are dropped rather than moved to the other one, so
    // fewer than 64 samples come back.
    EXPECT_LT(written, 64);
    EXPECT_EQ(excluded.calls, 0);
    for (int i = 0; i < written; ++i) {
        // Samples are packed at the front of the arrays without gaps for dropped picks, so the
        // first `written` entries all lie on the second light, at x = 1.
        EXPECT_EQ(batch.positions[i].x, 1.f);
    }
}

// Only a positive local share below the threshold: it is given to the other two parts, and the
// probabilities still sum to 1.
TYPED_TEST(SelectionSolverTest, TinyLocalShareIsSwitchedOff) {
    this->world.setFloat(SettingId::LightsSolverFracLocal, 1e-7f);
    this->world.setFloat(SettingId::LightsSolverFractGlobal, 0.5f);
    this->world.add(1.f, Pos(0.f, 0.f, 2.f));
    // With powers 1 and 3, a pick by power gives 1/4 and 3/4 while a uniform pick gives 1/2 each,
    // so the two remaining strategies are not alike.
    this->world.add(3.f, Pos(1.f, 0.f, 2.f));
    auto const solver = this->initialised();
    // The share has to be exactly 0, not just small. The other two are scaled up to fill the gap
    // and are compared with a tolerance for rounding.
    EXPECT_EQ(solver->shares.fracLocal, 0.f);
    EXPECT_NEAR(solver->shares.fracGlobal + solver->shares.fracUniform, 1.f, 1e-6f);
    Testing::expectConsistentSelection(*solver, this->world.owned, Pos(), Dir(0.f, 0.f, 1.f), 9);
}

// With only the local strategy and no estimate anywhere, every pick falls on the last candidate.
TYPED_TEST(SelectionSolverTest, LocalOnlyWithoutEstimatesPicksTheLast) {
    // The global fraction keeps its built-in value; a local fraction of 1 is expected to leave
    // nothing for it.
    this->world.setFloat(SettingId::LightsSolverFracLocal, 1.f);
    for (int k = 0; k < 3; ++k) {
        TestLight& light = this->world.add(1.f, Pos(float(k), 0.f, 2.f));
        // The light's bound calls its estimate, so this makes both 0.
        light.estimateAt = [](TestLight const&, Pos const&) { return 0.f; };
        light.instance = this->instances.make(std::uint64_t(k + 1));
    }
    auto const solver = this->initialised();
    EXPECT_EQ(solver->shares.fracGlobal, 0.f);
    EXPECT_EQ(solver->shares.fracUniform, 0.f);
    Testing::SampleCall batch(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    std::mt19937 engine(8);
    batch.draw(engine, 64);
    CachedLights cached;
    cached.newPoint();
    EXPECT_EQ(solver->getLightSamples(batch.context, 64, cached), 64);
    EXPECT_EQ(this->world.owned[2]->asked, 64);
    // All 64 picks reach the light in a single request.
    EXPECT_EQ(this->world.owned[2]->calls, 1);
}

// The per-point table is computed once per point and again after newPoint.
TYPED_TEST(SelectionSolverTest, PerPointTableIsReusedUntilTheNextPoint) {
    int evaluations = 0;
    TestLight& light = this->world.add(1.f, Pos(0.f, 0.f, 2.f));
    // Counts on the first light only, so the count equals the number of times the table was
    // computed.
    light.estimateAt = [&](TestLight const&, Pos const&) {
        ++evaluations;
        return 1.f;
    };
    this->world.add(1.f, Pos(1.f, 0.f, 2.f));
    auto const solver = this->initialised();
    CachedLights cached;
    cached.newPoint();
    Testing::SampleCall batch(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    std::mt19937 engine(4);
    batch.draw(engine, 16);
    solver->getLightSamples(batch.context, 16, cached);
    solver->getLightSamples(batch.context, 16, cached);
    solver->lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, &light, cached);
    // Two batches and one probability query at the same point share a single evaluation.
    EXPECT_EQ(evaluations, 1);
    // The position stays the same, so the second evaluation comes from newPoint() alone. A caller
    // that moves to another point has to call it, or the old table is used again.
    cached.newPoint();
    solver->getLightSamples(batch.context, 16, cached);
    EXPECT_EQ(evaluations, 2);
}

TEST(CombinedDirectSolverTest, EnvironmentPowerIsCappedWithThreeLights) {
    SolverSession world;
    // Scene diagonal 2 (no geometry: the environment sphere of radius 1), so the environment's
    // power is its point flux / 4.
    world.add(1.f, Pos(0.f, 0.f, 1.f));
    world.add(1.f, Pos(1.f, 0.f, 1.f));
    world.add(80.f, Pos(0.f, 0.f, 9.f), true);
    CombinedDirectSolver solver(world.parts);
    solver.init(world.lightList());
    ASSERT_EQ(solver.lights.size(), 3);
    // The environment's power of 80 / 4 = 20 would give it 20/22. The cap holds it at 2/3, which
    // leaves 1/6 for each of the two lights of power 1.
    EXPECT_NEAR(solver.lights[2].share, 2.f / 3.f, 1e-6f);
    EXPECT_NEAR(solver.lights[0].share, 1.f / 6.f, 1e-6f);

    SolverSession pair;
    pair.add(1.f, Pos(0.f, 0.f, 1.f));
    pair.add(80.f, Pos(0.f, 0.f, 9.f), true);
    CombinedDirectSolver uncapped(pair.parts);
    uncapped.init(pair.lightList());
    // With two lights there is no cap: 20 / (1 + 20).
    EXPECT_NEAR(uncapped.lights[1].share, 20.f / 21.f, 1e-6f);
}

TEST(CombinedDirectSolverTest, ManyLightsSwitchTheLocalStrategyOff) {
    SolverSession world;
    for (int k = 0; k < 300; ++k) {
        world.add(1.f, Pos(float(k), 0.f, 1.f));
    }
    CombinedDirectSolver solver(world.parts);
    solver.init(world.lightList());
    EXPECT_EQ(solver.shares.fracLocal, 0.f);
    // The built-in shares are 0.33 local, 0.33 global and 0.34 uniform. Without the local part,
    // the others are divided by their sum 0.67, giving about 0.493 and 0.507.
    EXPECT_NEAR(solver.shares.fracGlobal, 0.33f / 0.67f, 1e-6f);
    EXPECT_NEAR(solver.shares.fracUniform, 0.34f / 0.67f, 1e-6f);
    CachedLights cached;
    cached.newPoint();
    Testing::SampleCall batch(Pos(), Dir(0.f, 0.f, 1.f), FrontSide);
    std::mt19937 engine(2);
    batch.draw(engine, 64);
    EXPECT_EQ(solver.getLightSamples(batch.context, 64, cached), 64);
    // With the local strategy off, no per-point table is filled.
    EXPECT_EQ(cached.localCount, 0);
}

TEST(GroupDirectSolverTest, OneMeshAndTheEnvironmentMakeTwoGroups) {
    SolverSession world;
    InstancePool instances;
    SceneInstance* const mesh = instances.make(42);
    // A thousand lights on one instance count as one group. The local strategy therefore stays on,
    // while 300 separate groups in the next test switch it off.
    for (int k = 0; k < 1000; ++k) {
        world.add(0.01f, Pos(float(k % 10), float(k / 10), 3.f)).instance = mesh;
    }
    world.add(1.f, Pos(0.f, 0.f, 100.f), true);
    GroupDirectSolver solver(world.parts);
    solver.init(world.lightList());
    ASSERT_EQ(solver.groups.size(), 2);
    // The environment was added last but comes first, so the order of groups is not the order in
    // which lights were added.
    EXPECT_TRUE(solver.groups[0].singleLight);
    EXPECT_TRUE(solver.groups[0].singleLight->isEnvironment());
    EXPECT_EQ(solver.groups[1].lights.size(), 1000);
    EXPECT_GT(solver.shares.fracLocal, 0.3f);
}

TEST(GroupDirectSolverTest, ManySingleLightInstancesSwitchTheLocalStrategyOff) {
    SolverSession world;
    InstancePool instances;
    for (int k = 0; k < 300; ++k) {
        world.add(1.f, Pos(float(k), 0.f, 1.f)).instance = instances.make(std::uint64_t(k));
    }
    GroupDirectSolver solver(world.parts);
    solver.init(world.lightList());
    EXPECT_EQ(solver.groups.size(), 300);
    EXPECT_EQ(solver.shares.fracLocal, 0.f);
    EXPECT_NEAR(solver.shares.fracGlobal, 0.33f / 0.67f, 1e-6f);
}

// The uniform strategy gives each group the same share, split among the group's lights.
TEST(GroupDirectSolverTest, UniformShareIsPerGroup) {
    SolverSession world;
    // Both fractions at 0 leave the whole share to the uniform strategy.
    world.setFloat(SettingId::LightsSolverFracLocal, 0.f);
    world.setFloat(SettingId::LightsSolverFractGlobal, 0.f);
    InstancePool instances;
    SceneInstance* const quad = instances.make(1);
    for (int k = 0; k < 4; ++k) {
        world.add(1.f, Pos(float(k), 0.f, 1.f)).instance = quad;
    }
    world.add(1.f, Pos(9.f, 0.f, 1.f)).instance = instances.make(2);
    GroupDirectSolver solver(world.parts);
    solver.init(world.lightList());
    CachedLights cached;
    cached.newPoint();
    // Two groups get 1/2 each, and the four lights of the first split theirs into 1/8. An even
    // split over the five lights would give 1/5 instead. The sum is 4 * 1/8 + 1/2 = 1.
    EXPECT_FLOAT_EQ(solver.lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, world.owned[0].get(), cached),
                    1.f / 8.f);
    EXPECT_FLOAT_EQ(solver.lightSelectionProb(0.5f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide, world.owned[4].get(), cached),
                    1.f / 2.f);
}

} // namespace
} // namespace Tessra
