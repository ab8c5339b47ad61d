#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/lights/ColorPdf.h"
#include "renderer/lights/EmittedPhoton.h"
#include "renderer/lights/LightContext.h"
#include "renderer/lights/LightSampleFlags.h"
#include "renderer/lights/ShadingPtType.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class SceneInstance;

namespace Abstract {

class Material;

// A source of light of one frame: an area light made from an emissive primitive, or a light at
// infinity. Built while the frame is prepared, then only read, by every render thread at once:
// every operation is const and keeps nothing between calls.
//
// Shared conventions: times are shutter times in [0, 1), and a negative time asks a box, a culling
// plane or an IES-centre box for the whole shutter interval. Densities are per unit solid angle at
// the receiving point unless an operation says otherwise.
class Light : public Polymorphic {
public:
    // Which directions a normal box describes; only goniometric area lights tell them apart.
    enum BBoxType {
        Surface = 0,
        Emission = 1,
    };

    Light() = default;

    // The total power that the light sends into the scene.
    virtual float getSceneFlux() const = 0;

    // The power by which the light is weighed for a single receiving point.
    virtual float getPointFlux() const { return getSceneFlux(); }

    // A representative point for clustering.
    virtual Pos getCentroid() const = 0;

    // A cheap non-negative weight of the light's contribution to a receiver with that (unit or
    // zero) normal; only ratios between lights matter.
    virtual float radianceEstimate(float time, Pos position, Dir normal) const = 0;

    // An upper bound of that contribution, for the light cuts.
    virtual float radianceBound(float time, Pos position, Dir normal, ShadingPtType type) const = 0;

    // The radiance that leaves `point` (surface normal `normal` there) towards `receiver`, and the
    // density with which getSamples would have produced the point.
    virtual ColorPdf emittedTo(float time, Pos point, Dir normal, Pos receiver) const = 0;

    // Proposes one sample per random pair of the context for count pairs, writes the accepted ones
    // contiguously from index 0 of the context's output arrays (in the order of their pairs) and
    // returns their number; nothing is read or written for a count below 1.
    virtual int getSamples(LightContext const& context, int count) const = 0;

    // Draws one photon: `first` chooses the point and `second` the direction on an area light; a
    // light at infinity takes `first` for the direction and `second` for the point on its disc.
    virtual void emitPhoton(float time, Vector2 first, Vector2 second, EmittedPhoton& photon) const = 0;

    // The radiance along a given emission (origin on the light, unit direction away from it, the
    // surface normal there) and the two densities in the roles that EmittedPhoton gives them.
    virtual WideRGB photonStats(float time, Ray const& ray, Dir normal, float& lightPdf, float& emitPdf) const = 0;

    virtual BoundingBox<Pos> getBoundingBox(float time, BBoxType type) const = 0;

    // A box of unit vectors: the light's emission directions or its surface normals.
    virtual BoundingBox<Pos> getNormalBoundingBox(float time, BBoxType type) const = 0;

    // True when no light leaves through the back of the plane through `point` with `normal`; both
    // outputs are then set.
    virtual bool getCullingPlane(float time, Pos& point, Dir& normal) const = 0;

    virtual bool isEnvironment() const { return false; }

    // Whether emission directions are measured from an IES centre instead of the emitting point.
    virtual bool usesIesCenter() const { return false; }

    virtual BoundingBox<Pos> getIesCenterBoundingBox(float) const { return BoundingBox<Pos>::empty(); }

    // A receiver whose host node passes this list is lit by the light; callers apply it.
    ExcludedList excludedList{ExcludedNodes{}};
    // Position in the direct-lighting core's light list.
    int lightIndex = -1;
    // Position in the active direct solver's selection table; -1 when it never selects the light.
    int solverIndex = -1;
    // The light's group in a grouping solver and its position there; -1 when it is in none.
    int groupIndex = -1;
    int indexInGroup = -1;
    // The flag byte written beside every sample (LightSampleFlags.h).
    std::uint8_t sampleFlags = 0;
    // The instance whose primitive emits (area lights only).
    SceneInstance* instance = nullptr;
    // The emitting material for base rays (area lights only).
    Material const* material = nullptr;
};

} // namespace Abstract
} // namespace Tessra
