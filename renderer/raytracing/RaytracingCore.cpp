/*
 * Prepares the geometry of a frame for ray tracing and answers closest-hit and all-hits queries on
 * it. onFrame stores the settings the queries read, displaces and measures the geometry groups,
 * then builds either the Embree scenes or the engine's own BVH, with mBuilt recording which is
 * current. Displacement has to come before measuring, since the bounds are taken from the
 * primitives it creates. Both queries set the self-hit distance and pass through traverse, which
 * refuses unusable rays and hands the others to the chosen accelerator. afterFrame reports how
 * many rays were refused.
 */
#include "renderer/raytracing/RaytracingCore.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/math/MathConstants.h"
#include "base/string/ToStr.h"
#include "base/system/Resources.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/RunState.h"
#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/HitList.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/bvh/InstancesSahBvhBuilder.h"
#include "renderer/raytracing/embree/EmbreeClosestHit.h"
#include "renderer/raytracing/embree/EmbreeSceneBuilder.h"
#include "renderer/raytracing/embree/TessraRTCRay.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

using Math::HALF_PI;
constexpr float SCENE_SIZE_WARNING_LIMIT = 1e8f;

// The largest size of a ray's origin or direction component that Embree takes (its own checks
// abort the process beyond it); the engine's BVH gets the same rays.
constexpr float MAX_RAY_COMPONENT = 1.844e18f;

// Every component of origin and direction within the accelerators' range, and limits that are not
// NaN. The comparisons are false for NaN, so one test covers both faults.
bool isTraceable(LimitedRay const& ray) noexcept {
    Pos const& o = ray.origin;
    Dir const& d = ray.direction;
    // Infinite limits pass, since only NaN is refused for tNear and tFar; an infinite origin or
    // direction component fails its comparison.
    return std::fabs(o.x) <= MAX_RAY_COMPONENT && std::fabs(o.y) <= MAX_RAY_COMPONENT &&
           std::fabs(o.z) <= MAX_RAY_COMPONENT && std::fabs(d.x) <= MAX_RAY_COMPONENT &&
           std::fabs(d.y) <= MAX_RAY_COMPONENT && std::fabs(d.z) <= MAX_RAY_COMPONENT && !std::isnan(ray.tNear) &&
           !std::isnan(ray.tFar);
}

// Puts the context's near and far limits back when the query that holds the returned guard ends.
auto restoreRayLimitsOnExit(ShadeContext& context) noexcept {
    // The limits are copied when the guard is made, so this must happen before the traversal
    // shortens tFar. The bias is not among them and keeps the value the query gave it.
    return ScopeGuard([&context, tNear = context.ray.tNear, tFar = context.ray.tFar] {
        context.ray.tNear = tNear;
        context.ray.tFar = tFar;
    });
}

// The union of the box's eight corners under every transform of the instance.
void addInstanceBox(BoundingBox<Pos>& worldBox, BoundingBox<Pos> const& objectBox, SceneInstance const& instance) {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    auto const addCorners = [&box, &objectBox](AffineTm const& tm) {
        // Each bit of the index picks the maximum on one axis: corner 5, binary 101, is maximum x,
        // minimum y, maximum z. All eight are needed because a rotation can turn any of them into
        // an extreme.
        for (int corner = 0; corner < 8; ++corner) {
            Float4 const point((corner & 1) ? objectBox.maximum.x : objectBox.minimum.x,
                               (corner & 2) ? objectBox.maximum.y : objectBox.minimum.y,
                               (corner & 4) ? objectBox.maximum.z : objectBox.minimum.z, 0.f);
            box.add(toPos(tm.transformPoint(point)));
        }
    };
    AnimatedType<AffineTm> const& objectToWorld = instance.objectToWorld;
    if (objectToWorld.isStatic()) {
        addCorners(objectToWorld.staticValue());
    } else {
        for (int k = 0; k < objectToWorld.sampleCount(); ++k) {
            addCorners(objectToWorld.sample(k));
        }
    }
    bool const finite = std::isfinite(box.minimum.x) && std::isfinite(box.minimum.y) && std::isfinite(box.minimum.z) &&
                        std::isfinite(box.maximum.x) && std::isfinite(box.maximum.y) && std::isfinite(box.maximum.z);
    // A box with an infinite or NaN bound is left out, so that one broken transform does not spoil
    // the bounds of its group and of the whole scene.
    if (finite) {
        worldBox.add(box);
    }
}

// This test decides for both accelerators, not only for Embree.
bool isChanged(GeometryGroup const& group) noexcept {
    return EmbreeSceneBuilder::isChanged(group);
}

String sceneBoxWarning(BoundingBox<Pos> const& box) {
    return "Scene bounding box is too large, some shading artifacts may occur.\nScene bounding box is (minX minY minZ "
           "maxX maxY maxZ): " +
           toStr(box.minimum.x) + " " + toStr(box.minimum.y) + " " + toStr(box.minimum.z) + " " +
           toStr(box.maximum.x) + " " + toStr(box.maximum.y) + " " + toStr(box.maximum.z);
}

} // namespace

void RaytracingCore::displaceGroups(GeometryFrame const& frame) {
    // The manager builds the render camera, so it is made only for frames that displace something.
    AutoPtr<DisplacementManager> manager;
    for (GeometryGroup* const group : mScene->geometryGroups) {
        // Once the run is stopped, the remaining groups are passed over and keep their pending
        // triangles.
        if (!frame.runState.isRunning() || group->displacedTriangles.size() == 0) {
            continue;
        }
        if (!manager) {
            // The scheduler is only required when a group really has something to displace; other
            // frames may come without one.
            if (!frame.scheduler) {
                throw Exception("Displacement needs the session's scheduler.");
            }
            manager = makeAutoPtr<DisplacementManager>(frame.settings, mScene->camera, *frame.scheduler);
        }
        manager->doDisplacement(*group, frame.runState, frame.logger);
    }
}

void RaytracingCore::onFrame(GeometryFrame const& frame) {
    // Step 1: the frame's parts and the values of its settings that the queries read.
    mLogger = frame.logger;
    mUntraceableRays.store(0, std::memory_order_relaxed);
    Abstract::Settings const& settings = frame.settings;
    // This is an ordered comparison, so the Embree setting and every value above it select Embree.
    mUseEmbree = settings.value<SettingId::GeometryAccelerationStructure>() >= AccelerationStructureType::Embree;
    mStats = frame.stats;
    mScene = &frame.scene;

    // The setting is a fraction of a right angle: 0.5 gives 45 degrees, with cosine and sine both
    // 0.7071.
    float const theta = settings.value<SettingId::GeometryMaxNormalDiff>() * HALF_PI;
    mNormalLimit = AngleLimit{std::cos(theta), std::sin(theta)};
    // The setting is a power of ten: -6.07 gives about 8.51e-7.
    mShadowBias = std::pow(10.f, settings.value<SettingId::GeometryShadowBias>());
    mEnviroDistance = settings.value<SettingId::LightsEnviroDistance>();

    // Step 2: displacement turns pending displaced triangles into primitives before anything is measured.
    mScene->validateGeometry(frame.logger);
    if (mStats) {
        mStats->setRenderPhase(RenderPhase::DISPLACEMENT);
    }
    displaceGroups(frame);
    if (mStats) {
        mStats->setRenderPhase(RenderPhase::GEOMETRY);
    }

    // Step 3: the bounds, then the structures (none while the frame only exports the scene).
    BoundingBox<Pos> measured = BoundingBox<Pos>::empty();
    // Measuring also refreshes the per-group boxes and bias scales, so it runs even when no
    // structures are built afterwards.
    bool const changed = measureScene(measured);
    fitSceneBox(measured);

    String exportPath = settings.value<SettingId::SystemSceneExportPath>();
    exportPath.trim();
    // The path is trimmed first, so one made only of blanks counts as empty and the structures are
    // built.
    if (exportPath.length() == 0) {
        buildStructures(frame, changed);
        refreshFilters();
    }
    mScene->geometryDirty = false;
}

void RaytracingCore::fitSceneBox(BoundingBox<Pos> const& measured) {
    BoundingBox<Pos> box = measured;
    if (!box.isEmpty()) {
        float const largest = std::max({std::fabs(box.minimum.x), std::fabs(box.minimum.y), std::fabs(box.minimum.z),
                                        std::fabs(box.maximum.x), std::fabs(box.maximum.y), std::fabs(box.maximum.z)});
        // An oversized scene only causes a warning; its box is used unchanged.
        if (largest > SCENE_SIZE_WARNING_LIMIT && mLogger) {
            mLogger->log(LogMessage(LogMessage::Type::Warning, LogMessage::ID_SCENE_BOX_TOO_LARGE, sceneBoxWarning(box),
                                    String()));
        }
    } else {
        box = BoundingBox<Pos>{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
    }
    // The box is stored before it grows, so sceneBox() does not include the camera. Without
    // geometry and with the camera at (0, 0, 5), the stored box runs from -1 to 1, while the
    // diagonal spans (2, 2, 6) and is about 6.63.
    mSceneBox = box;
    // The diagonal of the box grown by the camera position and the world origin.
    box.add(mScene->camera.origin.evaluate(0.5f));
    Pos const low = componentMin(box.minimum, Pos(0.f, 0.f, 0.f));
    Pos const high = componentMax(box.maximum, Pos(0.f, 0.f, 0.f));
    mSceneDiagonal = length(high - low);
}

void RaytracingCore::afterFrame() {
    // Reading and resetting are one step, so a second call in the same frame finds zero and stays
    // silent. The count is dropped even when there is no logger.
    std::uint64_t const refused = mUntraceableRays.exchange(0, std::memory_order_relaxed);
    if (refused == 0 || !mLogger) {
        return;
    }
    mLogger->log(LogMessage(LogMessage::Type::Warning,
                            toStr(refused) +
                                " rays with a non-finite or too large origin, direction or limit were not traced and "
                                "counted as misses in this frame; check the camera and the scene's transforms"));
}

bool RaytracingCore::measureScene(BoundingBox<Pos>& box) {
    bool changed = false;
    for (GeometryGroup* const group : mScene->geometryGroups) {
        if (isChanged(*group)) {
            changed = true;
            // The largest translation among the group's instances, but at least 0.1, becomes the
            // lower bound that selfHitDistance applies to rays leaving this group.
            float biasScale = 0.1f;
            for (SceneInstance const* const instance : group->instances) {
                biasScale = std::max(biasScale, instance->maxTranslation);
            }
            group->maxInstanceTranslation = biasScale;
            BoundingBox<Pos> objectBox = BoundingBox<Pos>::empty();
            for (Abstract::Primitive const* const primitive : group->primitives) {
                objectBox.add(primitive->getBBox(*group, 0.f, 1.f));
            }
            group->objectBox = objectBox;
            BoundingBox<Pos> worldBox = BoundingBox<Pos>::empty();
            // An empty box has no meaningful corners to transform, so a group without primitives
            // keeps an empty world box.
            if (!objectBox.isEmpty()) {
                for (SceneInstance const* const instance : group->instances) {
                    addInstanceBox(worldBox, objectBox, *instance);
                }
            }
            group->worldBox = worldBox;
        }
        // Unchanged groups add the box kept from an earlier frame, so the total covers all groups
        // although only changed ones are measured.
        box.add(group->worldBox);
    }
    return changed;
}

void RaytracingCore::buildStructures(GeometryFrame const& frame, bool const changed) {
    Accelerator const wanted = mUseEmbree ? Accelerator::EMBREE : Accelerator::OWN_BVH;
    // Besides changed geometry, switching the accelerator between frames forces a build, as does
    // an own BVH that has not been built yet.
    bool const rebuild = changed || mScene->geometryDirty || mScene->geometryGroups.empty() || mBuilt != wanted ||
                         (wanted == Accelerator::OWN_BVH && !mInstancesBvh.isBuilt());
    if (!rebuild) {
        return;
    }
    mBuilt = Accelerator::NONE;
    if (mUseEmbree) {
        EmbreeSceneBuilder::build(frame, mEmbreeScene, mBuilt != wanted);
        mInstancesBvh.clear();
    } else {
        // Both structures are emptied before the builder runs, so the Embree scenes do not stay
        // beside the new BVH.
        mEmbreeScene.clear();
        mInstancesBvh.clear();
        InstancesSahBvhBuilder builder(frame);
        builder.build(frame, this, mInstancesBvh);
    }
    // This is set only after the build has returned. If the builder throws, mBuilt stays NONE,
    // which differs from either wanted value, and the next call builds again.
    mBuilt = wanted;
}

// onFrame calls this even when nothing was rebuilt, because materials can change while the
// geometry stays the same. The engine's own BVH needs no such step here.
void RaytracingCore::refreshFilters() {
    if (mBuilt == Accelerator::EMBREE) {
        mEmbreeScene.refreshFilters();
    }
}

void RaytracingCore::onMaterialsReady() {
    if (mBuilt == Accelerator::EMBREE) {
        mEmbreeScene.refreshOcclusion();
    }
}

float RaytracingCore::selfHitDistance(ShadeContext const& context) const noexcept {
    Pos const& origin = context.ray.origin;
    __m128 const o = _mm_set_ps(0.f, origin.z, origin.y, origin.x);
    // The mask 0x71 multiplies x, y and z and puts the sum in the lowest lane. The reciprocal of
    // the reciprocal square root then approximates the length: (3, 4, 0) gives 25, then 0.2, then
    // 5. An origin at zero gives an infinite intermediate and a distance of 0.
    __m128 const squared = _mm_dp_ps(o, o, 0x71);
    float distance = _mm_cvtss_f32(_mm_rcp_ss(_mm_rsqrt_ss(squared)));
    ShadeContext const* const parent = context.parent;
    // The length alone would give almost no distance to a ray leaving a surface near the world
    // origin. If the parent's hit group has a scale of 100, the ray gets at least 100 times the
    // shadow bias wherever it starts.
    if (parent && parent->primitive && parent->group) {
        distance = std::max(distance, parent->group->maxInstanceTranslation);
    }
    return distance * mShadowBias;
}

bool RaytracingCore::traverse(ShadeContext& context, IntersectAllData& data, bool const occlusion) const {
    // Step 1: a ray the accelerators cannot take is a miss; counted, never traversed.
    if (!isTraceable(context.ray)) {
        mUntraceableRays.fetch_add(1, std::memory_order_relaxed);
        // The count is cleared so that a caller reading the hit list finds it empty.
        data.count = 0;
        return false;
    }
    if (!mUseEmbree) {
        return mInstancesBvh.allIntersections(context, data);
    }
    int const segments = mEmbreeScene.segmentSceneCount();
    // Without segments there is nothing to trace; the count stays as the caller set it, which is 0
    // in both queries below.
    if (segments == 0) {
        return false;
    }
    // Ray time is split into a segment and a local time within it. With 4 segments, time 0.6
    // scales to 2.4, giving segment 2 at 0.4. Time 1 scales to 4, which is clamped to segment 3 at
    // local time 1 instead of running past the end.
    float const scaled = float(segments) * context.time;
    int const segment = std::clamp(int(scaled), 0, segments - 1);
    float const time = std::clamp(scaled - float(segment), 0.f, 1.f);
    LimitedRay const& ray = context.ray;
    TessraRTCRay query(&context, data.hits, data.capacity, data.stopAtBlocker, ray.bias, ray.tNear);
    // Other primitives than triangles apply self-hit rules of their own to the ray's near limit.
    float const near = mEmbreeScene.records.empty() ? query.embreeNear() : ray.tNear;
    float const origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    float const direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    RTCScene const scene = mEmbreeScene.segmentScene(segment);
    bool blocked;
    if (occlusion) {
        RTCRay embreeRay;
        initEmbreeRay(embreeRay, origin, direction, near, ray.tFar, time);
        rtcOccluded1(scene, &query.context, &embreeRay);
        // rtcOccluded1 reports a hit only by setting tfar to negative infinity; it fills in no hit
        // record.
        blocked = embreeRay.tfar == -std::numeric_limits<float>::infinity();
    } else {
        // Hit lists decide every candidate; a closest-hit query decides only the closest one.
        if (data.capacity > 0) {
            query.context.filter = EmbreeMesh::contextFilterFunc;
        }
        RTCRayHit rayHit;
        initEmbreeRay(rayHit.ray, origin, direction, near, ray.tFar, time);
        initEmbreeHit(rayHit.hit);
        EmbreeSceneAcc const& acc = mEmbreeScene;
        // Geometry ids are only meaningful within one scene, so the mesh is looked up in the same
        // segment that is being traced. An id without a mesh gives a null instance too.
        blocked = Detail::closestHit(scene, &query.context, rayHit, [&acc, segment](RTCHit const& hit) {
            EmbreeMesh const* const mesh = acc.segmentMesh(segment, hit.geomID);
            return Detail::HitOwner(mesh, mesh ? mesh->instance : nullptr);
        });
        if (blocked) {
            // The hit distance is handed on through the ray's far limit, and the calling query's
            // guard puts the original limit back when it ends.
            context.ray.tFar = rayHit.ray.tfar;
        }
    }
    data.count = query.count;
    // False does not mean a miss: a hit found without stopAtBlocker also returns false. The
    // queries below therefore look at the context or the hit count instead.
    return blocked && data.stopAtBlocker;
}

bool RaytracingCore::intersect(ShadeContext& context) const {
    if (mStats) {
        mStats->add(Statistic::RAYS, context.threadId);
    }
    auto const limits = restoreRayLimitsOnExit(context);
    // The bias must be set before the traversal, because traverse passes it to Embree along with
    // the ray.
    context.ray.bias = selfHitDistance(context);
    // The primitive is the sign of a hit that is tested after the traversal, so a value left from
    // an earlier query would turn a miss into a hit.
    context.primitive = nullptr;
    context.material = nullptr;
    // The default data has no buffer and a capacity of 0, which selects the closest-hit path.
    IntersectAllData data;
    traverse(context, data, false);
    if (!context.primitive) {
        return false;
    }
    // This runs before the guard restores the limits, so on the Embree path tFar still holds the
    // hit distance here.
    finalize(context);
    return true;
}

int RaytracingCore::intersectAll(ShadeContext& context, HitInfo* const hits) const {
    if (mStats) {
        mStats->add(Statistic::RAYS, context.threadId);
    }
    auto const limits = restoreRayLimitsOnExit(context);
    context.ray.bias = selfHitDistance(context);
    // The capacity is fixed, so the caller's buffer must have room for HIT_LIST_CAPACITY entries
    // whatever number of hits it expects.
    IntersectAllData data{hits, IntersectAllData::HIT_LIST_CAPACITY, 0, false};
    traverse(context, data, false);
    // The returned count can be lower than the traversal's, since entries behind an opaque one may
    // be dropped. The hit block is cleared only afterwards, because entries are finalised through
    // this same context.
    int const count = Detail::prepareHitList(*this, context, hits, data.count);
    context.primitive = nullptr;
    context.material = nullptr;
    return count;
}

} // namespace Tessra
