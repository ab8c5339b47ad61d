/*
 * Checks whole displacement passes by their effect on a geometry group: where the output triangles
 * lie, how much area they cover, how long their edges are, and which run state and log entries
 * remain. Where a pass must leave no trace, a GroupState taken before the call is compared with
 * one taken after it. The tests of the iteration bound and the grain build a manager themselves,
 * because the session creates its own inside displace.
 */
#include "renderer/scene/displacement/DisplacementManager.h"

#include "base/common/Exception.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "tests/renderer/scene/displacement/DisplacementFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <new>

using namespace Tessra;
using namespace Tessra::Testing;

// GoogleTest takes ownership of the environment and sets it up before the first test runs. The
// variable exists so that a static initialiser does the registration before main starts.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

// Areas are unsigned, so an overlap counts twice and a gap lowers the sum. For a square that is
// refined but stays flat, the sum must therefore equal the area of the input.
float totalArea(std::vector<std::array<Pos, 3>> const& triangles) {
    float sum = 0.f;
    for (auto const& t : triangles) {
        sum += DisplacementSession::area(t);
    }
    return sum;
}

// An empty list gives 0, which would satisfy an upper bound, so tests of such a bound first assert
// that there are triangles.
float longestEdge(std::vector<std::array<Pos, 3>> const& triangles) {
    float longest = 0.f;
    for (auto const& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            longest = std::max(longest, length(t[(k + 1) % 3] - t[k]));
        }
    }
    return longest;
}

// The group's arrays and primitive list, to compare a group with itself before a call.
struct GroupState {
    // Vertices, normals and primitive pointers are copied, while mapping data and displaced
    // triangles are recorded by their number alone. The snapshot thus stays valid when the pass
    // reallocates or shrinks the group's arrays.
    explicit GroupState(GeometryGroup const& group)
        : vertices(group.vertices.begin(), group.vertices.end()),
          normals(group.normals.begin(), group.normals.end()),
          mapCoords(group.mapCoords.size()),
          mapCoordIndices(group.mapCoordIndices.size()),
          primitives(group.primitives.begin(), group.primitives.end()),
          pool(group.pool.fillPosition()),
          displaced(group.displacedTriangles.size()) {}

    bool operator==(GroupState const&) const = default;

    std::vector<Pos> vertices;
    std::vector<Dir> normals;
    int mapCoords;
    int mapCoordIndices;
    // Compared by address, so a restored list has to hold the same primitive objects in the same
    // order, not equal new ones.
    std::vector<Abstract::Primitive*> primitives;
    // Equal positions mean that whatever a failed pass took from the pool was given back.
    MemoryPool::FillPosition pool;
    int displaced;
};

// A map value of 1 selects the upper end of the range 0 to 0.5, so the square rises to z = 0.5 and
// stays flat. A triangle with edges of at most 1 covers at most 0.433, so an area of 16 needs at
// least 37 of them; the bound of 32 leaves some slack.
TEST(DisplacementManagerTest, ConstantMapLiftsTheSquareAndSplitsEveryEdgeToTheLimit) {
    DisplacementSession s(1.f);
    s.addSquare(4.f, constantMap(1.f), 0.f, 0.5f);
    s.addInstance();
    // Cleared after the setup, so that the check for true below can be met by the pass alone.
    s.group.primitivesChanged = false;
    s.displace();

    auto const triangles = s.triangles();
    ASSERT_GT(triangles.size(), 32u);
    // Equal counts show that the primitive list holds nothing but static triangles.
    EXPECT_EQ(int(triangles.size()), s.group.primitives.size());
    for (auto const& t : triangles) {
        for (Pos const& p : t) {
            EXPECT_NEAR(p.z, 0.5f, 1e-5f);
        }
    }
    EXPECT_NEAR(totalArea(triangles), 16.f, 1e-3f);
    EXPECT_LE(longestEdge(triangles), 1.f + 1e-5f);
    EXPECT_TRUE(s.group.primitivesChanged);
    EXPECT_EQ(s.group.displacedTriangles.size(), 0);
    EXPECT_EQ(s.runState.load(), RunState::RUNNING);
    // Every output normal is a unit vector facing up.
    for (Dir const& n : s.group.normals) {
        EXPECT_NEAR(n.z, 1.f, 1e-5f);
    }
}

// The level is compared with the map value, not with the resulting height. The ramp x / 4 reaches
// 0.5 at x = 2, so the half from x = 2 to x = 4 remains, with an area of 8. Equal minimum and
// maximum put each point at height 0.5, which keeps the area easy to predict.
TEST(DisplacementManagerTest, WaterLevelKeepsOnlyThePartAtOrAboveTheLevel) {
    DisplacementSession s(1.f);
    auto const ramp = makeSharedPtr<FunctionMap>([](IShadeContext const& c) { return c.getPosition().x / 4.f; });
    s.addSquare(4.f, ramp, 0.5f, 0.5f);
    for (DisplacedTriangleData& t : s.group.displacedTriangles) {
        t.waterLevel = 0.5f;
    }
    s.addInstance();
    s.displace();

    auto const triangles = s.triangles();
    ASSERT_FALSE(triangles.empty());
    // Starts beyond the largest x of the square, which is 4, so the first vertex replaces it.
    float minX = 10.f;
    for (auto const& t : triangles) {
        for (Pos const& p : t) {
            minX = std::min(minX, p.x);
        }
    }
    EXPECT_NEAR(minX, 2.f, 1e-5f);
    EXPECT_NEAR(totalArea(triangles), 8.f, 1e-3f);
}

// The level of 10 lies far above the map's scalar of 0 and would remove the surface if it were
// applied. In mode 2 the colour (0, 0, 1) is scaled by the maximum of 0.25, which lifts the square
// to z = 0.25 with its full area.
TEST(DisplacementManagerTest, WaterLevelLeavesVectorModeUncut) {
    DisplacementSession s(1.f);
    auto const up = makeSharedPtr<FunctionMap>([](IShadeContext const&) { return 0.f; },
                                               [](IShadeContext const&) { return Rgb(0.f, 0.f, 1.f); });
    s.addSquare(4.f, up, 0.f, 0.25f);
    for (DisplacedTriangleData& t : s.group.displacedTriangles) {
        t.waterLevel = 10.f;
        t.displacementMode = 2;
    }
    s.addInstance();
    s.displace();
    auto const triangles = s.triangles();
    EXPECT_NEAR(totalArea(triangles), 16.f, 1e-3f);
    for (auto const& t : triangles) {
        EXPECT_NEAR(t[0].z, 0.25f, 1e-5f);
    }
}

TEST(DisplacementManagerTest, StopBeforeThePassLeavesTheGroupUntouched) {
    DisplacementSession s(1.f);
    s.addSquare(4.f, constantMap(1.f), 0.f, 0.5f);
    s.addInstance();
    // Taken once the setup is complete, so it includes the two displaced triangles that have to
    // survive the call.
    GroupState const before(s.group);
    s.runState.store(RunState::STOPPED);
    s.displace();
    EXPECT_TRUE(GroupState(s.group) == before);
}

TEST(DisplacementManagerTest, FailuresDuringThePassRestoreTheGroup) {
    enum class Failure { OUT_OF_MEMORY, EXCEPTION, STOP_REQUEST };
    struct Case {
        const char* name;
        Failure failure;
    };
    for (Case const c : {Case{"out of memory", Failure::OUT_OF_MEMORY}, Case{"other exception", Failure::EXCEPTION},
                         Case{"stop", Failure::STOP_REQUEST}}) {
        DisplacementSession s(1.f);
        // The sixth evaluation fails: the base mesh is built and the first splits are made.
        auto calls = std::make_shared<std::atomic<int>>(0);
        // The map runs on scheduler threads, so the callable captures plain copies and a pointer
        // instead of references to loop variables; the counter is atomic and shared so that copies
        // of the callable count together.
        Failure const failure = c.failure;
        RunState* const runState = &s.runState;
        auto const failing = makeSharedPtr<FunctionMap>([calls, failure, runState](IShadeContext const&) {
            // fetch_add returns the value before the addition, so 5 belongs to the sixth call, and
            // a single call sees it even when several threads evaluate at once.
            if (calls->fetch_add(1) == 5) {
                switch (failure) {
                case Failure::OUT_OF_MEMORY:
                    throw std::bad_alloc();
                case Failure::EXCEPTION:
                    throw Exception("map failed");
                case Failure::STOP_REQUEST:
                    // The evaluation still returns a normal value after this, so the pass has to
                    // notice the changed run state by itself.
                    runState->store(RunState::STOPPED);
                    break;
                }
            }
            return 1.f;
        });
        s.addSquare(4.f, failing, 0.f, 0.5f);
        // A primitive that was there before stays, and the pool keeps its fill position.
        TriangleData plain;
        plain.materialId = 0;
        plain.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        plain.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
        s.group.addPrimitive(plain);
        s.addInstance();
        GroupState const before(s.group);
        // Running out of memory is handled inside the pass: the state becomes CANCELLED and one
        // error is logged. Another exception reaches the caller with nothing logged, and a stop is
        // silent.
        if (c.failure == Failure::OUT_OF_MEMORY) {
            s.displace();
            EXPECT_EQ(s.runState.load(), RunState::CANCELLED) << c.name;
            ASSERT_EQ(s.logger.types().size(), 1u) << c.name;
            EXPECT_EQ(s.logger.types()[0], LogMessage::Type::Error);
            EXPECT_EQ(s.logger.ids()[0], -7);
            EXPECT_EQ(s.logger.texts()[0], String(" There is not enough system memory to process displacement at "
                                                "current settings. Stopping render."));
        } else if (c.failure == Failure::EXCEPTION) {
            EXPECT_THROW(s.displace(), Exception) << c.name;
            EXPECT_TRUE(s.logger.types().empty()) << c.name;
        } else {
            s.displace();
            EXPECT_EQ(s.runState.load(), RunState::STOPPED);
            EXPECT_TRUE(s.logger.types().empty()) << c.name;
        }
        // Proves that the failing call was reached; otherwise the comparison below could pass
        // without a failure. More than six are allowed because other workers may still be
        // evaluating.
        EXPECT_GE(calls->load(), 6) << c.name;
        EXPECT_TRUE(GroupState(s.group) == before) << c.name;
    }
}

// The instance exists but gives no way from world distances to group space, so the displaced
// triangles stay in place and the run state does not change.
TEST(DisplacementManagerTest, GroupWithoutUsableInstanceIsLeftUndisplaced) {
    DisplacementSession s(1.f);
    s.addSquare(4.f, constantMap(1.f), 0.f, 0.5f);
    // A transform of zero scale cannot be inverted.
    s.group.addInstance(AnimatedType<AffineTm>(AffineTm()), nullptr, nullptr);
    GroupState const before(s.group);
    s.displace();
    EXPECT_TRUE(GroupState(s.group) == before);
    EXPECT_EQ(s.runState.load(), RunState::RUNNING);
}

TEST(DisplacementManagerTest, MostDetailedInstanceLooksLargestFromTheCamera) {
    DisplacementSession s;
    AffineTm far = DisplacementSession::translation(0.f, 0.f, 50.f);
    AffineTm scaled = DisplacementSession::translation(0.f, 0.f, 10.f);
    for (int r = 0; r < 3; ++r) {
        // The last factor is 1 so that the axes double while the translation in the fourth
        // component stays at z = 10.
        scaled[r] = scaled[r] * Float4(2.f, 2.f, 2.f, 1.f);
    }
    // Without instances there is nothing to choose, which gives an empty result instead of an
    // identity transform.
    EXPECT_FALSE(Displacement::resolveMostDetailedInstance(s.group, Pos()).hasValue());
    s.addInstance(far);
    s.addInstance(scaled);
    s.addInstance(DisplacementSession::translation(0.f, 0.f, 10.f));
    // From z = 100 the first instance is 50 away and the other two are 90 away, and here the
    // shorter distance outweighs the doubled scale. From the origin the other two tie at a
    // distance of 10, and the scale decides.
    Optional<AffineTm> const chosen = Displacement::resolveMostDetailedInstance(s.group, Pos(0.f, 0.f, 100.f));
    ASSERT_TRUE(chosen.hasValue());
    // Scale 1 rules out the doubled instance and z = 50 rules out the unscaled one at z = 10.
    EXPECT_EQ((*chosen)[0][0], 1.f);
    EXPECT_EQ((*chosen)[2][3], 50.f);
    Optional<AffineTm> const nearer = Displacement::resolveMostDetailedInstance(s.group, Pos(0.f, 0.f, 0.f));
    ASSERT_TRUE(nearer.hasValue());
    EXPECT_EQ((*nearer)[0][0], 2.f);
}

TEST(DisplacementManagerTest, InstanceScaleTurnsWorldDistancesIntoGroupSpace) {
    DisplacementSession s(1.f);
    s.addSquare(4.f, constantMap(1.f), 0.f, 0.5f);
    AffineTm doubled = AffineTm::IDENTITY;
    for (int r = 0; r < 3; ++r) {
        doubled[r] = doubled[r] * Float4(2.f);
    }
    s.addInstance(doubled);
    s.displace();
    auto const triangles = s.triangles();
    ASSERT_FALSE(triangles.empty());
    // Half a world unit is a quarter in the group; edges of at most one world unit are half a unit.
    for (auto const& t : triangles) {
        EXPECT_NEAR(t[0].z, 0.25f, 1e-5f);
    }
    EXPECT_LE(longestEdge(triangles), 0.5f + 1e-5f);
    // The corners are read in group space without the instance transform, so the area is still 16
    // and not 64.
    EXPECT_NEAR(totalArea(triangles), 16.f, 1e-3f);
}

TEST(DisplacementManagerTest, IterationBoundEndsSubdivision) {
    DisplacementSession s(1.f);
    s.addSquare(4.f, constantMap(0.f), 0.f, 0.f);
    s.addInstance();
    DisplacementManager manager(s.settings, s.scene.camera, s.scheduler);
    // Set on a manager made here, since displace would create another one with its own bound.
    manager.maxIterations = 1;
    manager.doDisplacement(s.group, s.runState, &s.logger);
    auto const triangles = s.triangles();
    // One round splits the long edges of both triangles once.
    EXPECT_GT(triangles.size(), 2u);
    // A face is cut into at most four per round, so two faces give at most eight.
    EXPECT_LT(triangles.size(), 16u);
    EXPECT_GT(longestEdge(triangles), 1.f);
    EXPECT_NEAR(totalArea(triangles), 16.f, 1e-3f);
}

TEST(DisplacementManagerTest, GrainIsTheShareOfOneWorkerWithinItsBounds) {
    DisplacementSession s;
    DisplacementManager manager(s.settings, s.scene.camera, s.scheduler);
    int const workers = s.scheduler.parallelWorkerThreadsCount();
    // The grain is the item count divided by the workers, held between 10 and 10000: no items give
    // 10, a share of 500 is used as it is, and a share of 1000000 is cut to 10000.
    EXPECT_EQ(manager.grainFor(0), 10u);
    EXPECT_EQ(manager.grainFor(std::uint64_t(workers) * 500), 500u);
    EXPECT_EQ(manager.grainFor(std::uint64_t(workers) * 1000000), 10000u);
}

} // namespace

namespace {

TEST(DisplacementManagerTest, ProjectedModeRefinesWhereTheCameraSeesAndKeepsTheSurface) {
    struct Case {
        const char* name;
        Pos eye;
        bool refined;
    };
    // The camera looks along +y: the square lies in front of it, or behind it (where a perspective
    // camera measures no pixels, so the faces are finished as they are).
    for (Case const c : {Case{"seen", Pos(2.f, -20.f, 2.f), true}, Case{"behind", Pos(2.f, 50.f, 2.f), false}}) {
        DisplacementSession s;
        // Replaces the world mode chosen by the session's constructor. Under its limit of 1 the
        // square with sides of 4 would be refined in both cases.
        s.settings.setValue<SettingId::GeometryDisplaceSubdivType>(DisplaceSubdivType::Projected);
        s.settings.setValue<SettingId::GeometryDisplaceMaxSizeScreen>(20.f);
        s.scene.camera.origin = AnimatedType<Pos>(c.eye);
        s.addSquare(4.f, constantMap(1.f), 0.f, 0.5f);
        s.addInstance();
        s.displace();
        auto const triangles = s.triangles();
        ASSERT_FALSE(triangles.empty()) << c.name;
        for (auto const& t : triangles) {
            for (Pos const& p : t) {
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
                EXPECT_NEAR(p.z, 0.5f, 1e-5f) << c.name;
            }
        }
        EXPECT_NEAR(totalArea(triangles), 16.f, 1e-3f) << c.name;
        // Two triangles went in, so a count of two means that nothing was split; the height check
        // above shows that such faces are displaced all the same.
        EXPECT_EQ(triangles.size() > 2u, c.refined) << c.name;
    }
}

} // namespace
