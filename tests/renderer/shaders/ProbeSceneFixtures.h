#pragma once

#include "renderer/randomSamplers/PixelSampler.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/Samplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>

namespace Tessra::Testing {

// The Halton sampler of the probe rays, which checks that every pair is drawn alone in the
// dimension of "every other draw"; single numbers are 0.5.
class ProbeSampler : public HaltonSampler {
public:
    ProbeSampler() { fixedR1 = 0.5f; }

    void getR2(RandomId const id, int const count, Vector2* const out) override {
        EXPECT_EQ(int(id), 45);
        EXPECT_EQ(count, 1);
        HaltonSampler::getR2(id, count, out);
    }
};

// Scene nodes that instances name as their source.
struct Nodes {
    int floor = 0;
    int wall = 0;
    int cover = 0;
};

// A session with the scenes of the probe-ray shaders: a square floor at z = 0 whose instance is the
// shaded object, and whatever a test adds around it.
class ProbeScene {
public:
    ProbeScene(int const accelerator, float const floorHalf) : mAccelerator(accelerator) {
        GeometryGroup& group = s.addGroup();
        CoreSession::addSquare(group, 0.f, floorHalf);
        CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f)).sourceNode = &nodes.floor;
    }

    // A horizontal square at the height, owned by the node.
    void addPlane(float const height, float const half, float const transparency, void* const node) {
        GeometryGroup& group = s.addGroup();
        CoreSession::addSquare(group, height, half);
        CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(transparency)).sourceNode = node;
    }

    // An opaque wall in the plane x = at, from y = -1 to 1 and z = bottom to top, facing +x.
    void addWall(float const at, float const bottom, float const top, void* const node) {
        GeometryGroup& group = s.addGroup();
        group.vertices.push(Pos(at, -1.f, bottom));
        group.vertices.push(Pos(at, 1.f, bottom));
        group.vertices.push(Pos(at, 1.f, top));
        group.vertices.push(Pos(at, -1.f, top));
        group.normals.push(Dir(1.f, 0.f, 0.f));
        for (IndexTriplet const& corners : {IndexTriplet(0, 1, 2), IndexTriplet(0, 2, 3)}) {
            TriangleData data;
            data.materialId = 0;
            data.vertexIndices.staticValue() = corners;
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
            group.addPrimitive(data);
        }
        CoreSession::addInstance(group, AffineTm::IDENTITY, makeMaterial(0.f)).sourceNode = node;
    }

    // The shading point on the floor at (x, y), found by a camera ray from just above it (below any
    // cover), drawing from the sampler.
    ShadeContext shadingPoint(float const x, float const y = 0.f) {
        s.frame(mAccelerator);
        ShadeContext context = s.context(Pos(x, y, 0.005f), Dir(0.f, 0.f, -1.f));
        EXPECT_TRUE(s.core.intersect(context));
        EXPECT_NEAR(context.getShadingNormal().z, 1.f, 1e-6f);
        context.sampler = &sampler;
        return context;
    }

    CoreSession s;
    ProbeSampler sampler;
    Nodes nodes;

private:
    int mAccelerator;
};

inline char const* acceleratorName(::testing::TestParamInfo<int> const& info) {
    return info.param == 1 ? "OwnBvh" : "Embree";
}

} // namespace Tessra::Testing
