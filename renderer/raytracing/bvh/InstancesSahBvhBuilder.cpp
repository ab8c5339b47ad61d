#include "renderer/raytracing/bvh/InstancesSahBvhBuilder.h"

#include "renderer/raytracing/bvh/StructureBuilderChoice.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

bool isFinite(BoundingBox<Pos> const& box) noexcept {
    return std::isfinite(box.minimum.x) && std::isfinite(box.minimum.y) && std::isfinite(box.minimum.z) &&
           std::isfinite(box.maximum.x) && std::isfinite(box.maximum.y) && std::isfinite(box.maximum.z);
}

// The box of the eight corners of the object box under the transform.
BoundingBox<Pos> transformedBox(AffineTm const& tm, BoundingBox<Pos> const& objectBox) {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (int corner = 0; corner < 8; ++corner) {
        Pos const p((corner & 1) ? objectBox.maximum.x : objectBox.minimum.x,
                    (corner & 2) ? objectBox.maximum.y : objectBox.minimum.y,
                    (corner & 4) ? objectBox.maximum.z : objectBox.minimum.z);
        box.add(toPos(tm.transformPoint(toFloat4(p))));
    }
    return box;
}

// Rays see a moving instance through the linear blend of its world-to-object samples, whose
// inverse is no blend of the object-to-world samples: between two samples the instance can reach
// outside the boxes at the samples. The box also takes the object box at a few times between
// the samples, as the rays see it, grown by half the largest step between those times.
constexpr int STEPS_BETWEEN_SAMPLES = 8;

void addMotionBetweenSamples(SceneInstance const& instance, BoundingBox<Pos> const& objectBox, BoundingBox<Pos>& box) {
    int const samples = instance.worldToObject.sampleCount();
    int const steps = (samples - 1) * STEPS_BETWEEN_SAMPLES;
    BoundingBox<Pos> previous = transformedBox(instance.worldToObject.evaluate(0.f).inverse(), objectBox);
    float largestStep = 0.f;
    for (int step = 1; step <= steps; ++step) {
        float const time = std::min(float(step) / float(steps), 0.99999994f);
        BoundingBox<Pos> const current = transformedBox(instance.worldToObject.evaluate(time).inverse(), objectBox);
        box.add(current);
        Dir const moveLow = current.minimum - previous.minimum;
        Dir const moveHigh = current.maximum - previous.maximum;
        largestStep = std::max({largestStep, std::abs(moveLow.x), std::abs(moveLow.y), std::abs(moveLow.z),
                                std::abs(moveHigh.x), std::abs(moveHigh.y), std::abs(moveHigh.z)});
        previous = current;
    }
    float const margin = 0.5f * largestStep;
    box.minimum = Pos(box.minimum.x - margin, box.minimum.y - margin, box.minimum.z - margin);
    box.maximum = Pos(box.maximum.x + margin, box.maximum.y + margin, box.maximum.z + margin);
}

// The group box under every transform sample of the instance. A point box at the origin for a
// group without primitives (or without a finite box) and for an instance that is never rendered,
// so that nothing infinite enters the tree.
BoundingBox<Pos> worldBox(SceneInstance const& instance, GeometryGroup const& group, BoundingBox<Pos> const& objectBox) {
    BoundingBox<Pos> const origin{Pos(0.f, 0.f, 0.f), Pos(0.f, 0.f, 0.f)};
    if (group.primitives.size() == 0 || !isFinite(objectBox) || !instance.isRenderable()) {
        return origin;
    }
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    AnimatedType<AffineTm> const& tm = instance.objectToWorld;
    int const samples = tm.sampleCount();
    for (int k = 0; k < (samples == 0 ? 1 : samples); ++k) {
        box.add(transformedBox(samples == 0 ? tm.staticValue() : tm.sample(k), objectBox));
    }
    if (instance.worldToObject.sampleCount() >= 2) {
        addMotionBetweenSamples(instance, objectBox, box);
    }
    return isFinite(box) ? box : origin;
}

} // namespace

InstancesSahBvhBuilder::InstancesSahBvhBuilder(GeometryFrame const& frame) : mProgress(frame.runState, frame.logger) {}

void InstancesSahBvhBuilder::build(GeometryFrame const& frame, RaytracingCore* const owner, InstancesBvh& bvh) {
    try {
        buildAll(frame, owner, bvh);
    } catch (...) {
        bvh.clear();
        throw;
    }
    if (!mProgress.running()) {
        // Stopped or cancelled: nothing half-built is traced, and the next frame builds again.
        bvh.clear();
    }
}

void InstancesSahBvhBuilder::buildAll(GeometryFrame const& frame, RaytracingCore* const owner, InstancesBvh& bvh) {
    bvh.clear();
    bvh.setOwner(owner);

    Scene const& scene = frame.scene;
    int n = 0;
    for (GeometryGroup* const group : scene.geometryGroups) {
        AutoPtr<Abstract::StructureBuilder> builder = getStructureBuilder(frame, group->primitives.size());
        bvh.groupStructures()[group] = builder->build(frame.settings, group);
        if (!mProgress.running()) {
            return;
        }
        n += group->instances.size();
    }

    mCore.resize(n);
    if (mItems.size() != n) {
        mItems.resize(n, false);
    }
    mProgress.start(n);
    int item = 0;
    for (auto const& [group, structure] : bvh.groupStructures()) {
        BoundingBox<Pos> const objectBox = structure->getBBox();
        for (SceneInstance* const instance : group->instances) {
            mItems[item] = {structure.get(), instance};
            mCore.box(item) = worldBox(*instance, *group, objectBox);
            ++item;
        }
    }
    mCore.sortLists();

    SahBuildCore::Rules rules;
    rules.oneItemLeaves = true;
    if (!mCore.build(rules, bvh.nodes(), mProgress)) {
        return;
    }
    Array<std::int32_t> const& order = mCore.order();
    bvh.instances().resize(n, false);
    for (int i = 0; i < n; ++i) {
        bvh.instances()[i] = mItems[order[i]];
    }
    bvh.setDepth(mCore.depth());
    bvh.setBuilt(true);
}

} // namespace Tessra
