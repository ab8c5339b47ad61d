#pragma once

#include "base/common/Object.h"
#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/bvh/InstancesBvh.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/RayType.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

struct GeometryFrame;
class Scene;
class ShadeContext;
class Stats;

namespace Abstract {
class Logger;
}

// The largest angle between two directions, as (cos, sin, cos).
struct AngleLimit {
    float cosine = 1.f;
    float sine = 0.f;
};

// The ray queries of a render session: the closest hit, all hits along a ray and the transmission
// of a shadow ray, through the engine's own two-level BVH or through Embree. onFrame prepares the
// structures once per frame; the queries then run on all worker threads at once and write only
// the caller's context, their thread's statistics and the frame's count of refused rays.
// A ray whose origin, direction or limits are not finite, or beyond the range the accelerators
// accept, never reaches them: every query answers it as a miss, and afterFrame warns once with the
// frame's count of such rays.
class RaytracingCore : public Polymorphic, public Noncopyable {
public:
    enum class Accelerator : std::int32_t {
        NONE,
        OWN_BVH,
        EMBREE,
    };

    RaytracingCore() = default;

    // Displacement, scene bounds and a rebuild of the structures where the geometry changed. The
    // frame's parts stay in use until the next onFrame: the scene and statistics by the queries,
    // the logger by afterFrame.
    void onFrame(GeometryFrame const& frame);

    // One warning to the frame's logger with the number of rays answered as misses because they
    // could not be traced, when there were any since onFrame; the count starts again. Called when
    // the frame's queries have ended.
    void afterFrame();

    // Fits what depends on the materials' per-frame flags (the Embree meshes whose hits block
    // shadow rays unread) once the frame's materials ran onFrame, before the frame's queries;
    // onFrame fits it too, from the flags the materials hold then.
    void onMaterialsReady();

    // The closest hit of the context's ray; the context then describes the finalised hit.
    bool intersect(ShadeContext& context) const;

    // Every hit along the context's ray (at most IntersectAllData::HIT_LIST_CAPACITY), sorted by
    // distance and finalised, into the buffer; returns their number. The context's hit block is
    // left empty.
    int intersectAll(ShadeContext& context, HitInfo* hits) const;

    // The colour that reaches the end of a shadow ray of the length from the context's hit
    // position in the unit direction, through transparent surfaces, media and volume shaders;
    // `pdfSum` receives the summed density with which portal lights would have chosen the direction;
    // 0 while the instances carry no portal lights.
    virtual WideRGB shadowTransmission(ShadeContext const* context, Dir const& direction, RayType rayType,
                                       float maxDistance, float& pdfSum) const;

    // Completes the hit block of the context: the material for the ray type, world-space position
    // and normals, the perturbed and corrected shading normal and the transparency.
    void finalize(ShadeContext& context) const;

    // The self-hit distance of a ray of the context: the length of the origin (from the
    // processor's estimates), at least the bias scale of the group the ray leaves, times the
    // shadow bias.
    float selfHitDistance(ShadeContext const& context) const noexcept;

    // The accelerator whose structures are current.
    Accelerator builtAccelerator() const noexcept { return mBuilt; }

    // The box of all geometry of the frame; the box from -1 to 1 without geometry; empty before
    // the first frame.
    BoundingBox<Pos> const& sceneBox() const noexcept { return mSceneBox; }
    // The scene box as a frame would have measured it, for a test that runs no frame.
    void setSceneBox(BoundingBox<Pos> const& box) noexcept { mSceneBox = box; }
    // The diagonal of the scene box grown by the camera position and the world origin.
    float sceneDiagonal() const noexcept { return mSceneDiagonal; }
    // The self-hit distance per unit of distance from the origin ("geometry.shadowBias").
    float shadowBias() const noexcept { return mShadowBias; }
    // The length of a shadow ray's last segment towards a target at infinity
    // ("lights.enviroDistance").
    float enviroDistance() const noexcept { return mEnviroDistance; }
    // The largest angle between a shading normal and the geometric one
    // ("geometry.maxNormalDiff").
    AngleLimit normalLimit() const noexcept { return mNormalLimit; }
    // The normal limit as a frame would have read it, for a test that runs no frame.
    void setNormalLimit(AngleLimit const limit) noexcept { mNormalLimit = limit; }
    // The largest angle between the view direction and a shading normal.
    static constexpr AngleLimit viewLimit() noexcept { return AngleLimit{0.00785386f, 0.99996918f}; }

    // The Embree scenes, current while builtAccelerator() is EMBREE.
    EmbreeSceneAcc const& embreeScene() const noexcept { return mEmbreeScene; }

private:
    // Runs the closest-hit or all-hits traversal of the accelerator with the context's ray.
    // Returns whether a blocking hit ended a traversal that was asked to stop there.
    bool traverse(ShadeContext& context, IntersectAllData& data, bool occlusion) const;
    // Turns the pending displaced triangles of every group into primitives.
    void displaceGroups(GeometryFrame const& frame);
    // The bounds of every group, added to the box; returns whether a group changed.
    bool measureScene(BoundingBox<Pos>& box);
    // The scene box and diagonal from the measured box; warns of a box too large.
    void fitSceneBox(BoundingBox<Pos> const& measured);
    void buildStructures(GeometryFrame const& frame, bool changed);
    // Fits the Embree meshes' intersection filters to the frame's materials.
    void refreshFilters();
    // The colour through the shadow ray's hit list.
    // `crossing`: the ray passes through the surface it leaves.
    WideRGB walkShadowHits(ShadeContext const& context, ShadeContext& shadowContext, Dir const& direction,
                           bool crossing, HitInfo const* hits, int count) const;

    EmbreeSceneAcc mEmbreeScene;
    InstancesBvh mInstancesBvh;
    bool mUseEmbree = true;
    // The frame's parts, from onFrame.
    Scene* mScene = nullptr;
    Stats* mStats = nullptr;
    Abstract::Logger* mLogger = nullptr;
    AngleLimit mNormalLimit{0.6494480f, 0.7604060f};
    BoundingBox<Pos> mSceneBox = BoundingBox<Pos>::empty();
    float mSceneDiagonal = 0.f;
    float mShadowBias = 8.5113804e-7f;
    float mEnviroDistance = 10000.f;
    Accelerator mBuilt = Accelerator::NONE;
    // The rays of this frame that could not be traced; only rare faulty rays write it.
    mutable std::atomic<std::uint64_t> mUntraceableRays{0};
};

} // namespace Tessra
