#pragma once

#include "base/common/AutoPtr.h"

#include "base/math/Float4.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/geometry/primitives/MultiPos.h"
#include "renderer/scene/geometry/primitives/Primitive.h"

namespace Tessra {

// A procedural volume inside the box ORIGINAL_BBOX of its group's space: a Mandelbulb, a Mandelbox
// or a host's scalar field. Every point has a value in [0, 1] (the fraction of the iteration limit
// for which its orbit stayed bounded, or the field's value); points of value 1 are solid. Rays find
// the border by marching through the box four samples at a time with a growing step and a
// bracketing refinement; normals come from the values on a 4 x 4 x 4 stencil. Nothing depends on the
// time or the group. The fractal never becomes a light and has no world-space copy.
class VolumeFractal : public Abstract::Primitive, public Noncopyable, public Abstract::TransformedPrimitive {
public:
    static const BoundingBox<Pos> ORIGINAL_BBOX;

    // Limits that keep the march finite: the iteration limit, the steps and the refinement levels
    // are at least 1 (the refinement at most MAX_REFINE_STEPS, beyond which a step falls below the
    // resolution of the distances) and the step growth at least MIN_STEP_GROWTH. A Texmap
    // description without a field becomes a Mandelbulb.
    static constexpr int MAX_REFINE_STEPS = 12;
    static constexpr float MIN_STEP_GROWTH = 0.01f;

    explicit VolumeFractal(const VolumeFractalData& description);

    float getArea(const IGeometryGroup* group, float time) const override { return 0.f; }
    BoundingBox<Pos> getBBox(const GeometryGroup& group, float t0, float t1) const override { return ORIGINAL_BBOX; }
    float getIntersectionCost() const override { return 999.f; }
    // The ray march. On a miss the record may have been written in part.
    bool intersect(float time, const LimitedRay& ray, const GeometryGroup& group, HitGeometry& hit) const override;
    // Normal from the value gradient, spherical local coordinates, no mapping channels.
    void finalize(float time, const GeometryGroup& group, HitGeometry& hit) const override;
    AutoPtr<Abstract::TransformedPrimitive> createTransformedCopy(const GeometryGroup& group,
                                                                  const SceneInstance& instance) const override {
        return {};
    }
    bool canEmit() const override { return false; }

    // The values of four points. Throws the STOP exception for an unknown type.
    Float4 fractal(const MultiPos<Float4>& points) const;

    // The ray march and its completion without a geometry group (neither uses one).
    bool intersectRay(const LimitedRay& ray, HitGeometry& hit) const;
    void finalizeHit(HitGeometry& hit) const;

    // The description, with its limits applied; the scene exporter writes it back.
    VolumeFractalData data;
    float stepLength;
    Float4 invIterations;
    Float4 sampleOffsets;
    Float4 gradientOffsets;

private:
    Float4 mandelbulb(const MultiPos<Float4>& points) const noexcept;
    Float4 mandelbox(const MultiPos<Float4>& points) const noexcept;
    Float4 texmap(const MultiPos<Float4>& points) const;
};

} // namespace Tessra
