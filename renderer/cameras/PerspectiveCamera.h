#pragma once

#include "renderer/cameras/BokehDof.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/CircleDof.h"
#include "renderer/cameras/FrustumPlane.h"
#include "renderer/cameras/ImgBokehDof.h"
#include "renderer/cameras/NoDof.h"
#include "renderer/structs/AnimatedType.h"

namespace Tessra {

// The pinhole and thin-lens camera, one template over its lens models (NoDof, CircleDof, BokehDof,
// ImgBokehDof; LensPoint.h gives their contract). Everything that does not depend on the sample is
// precomputed per key of the camera position on the plane in focus: the world point seen at image
// position (x, y) is F(x, y, t) = origin(t) + cornerOffset(t) + x pixelStepX(t) + y pixelStepY(t),
// and every ray through an image position passes through that point, whatever its lens point.
template <typename Dof>
class PerspectiveCamera final : public Abstract::Camera {
public:
    PerspectiveCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions,
                 Iterator<Vector2 const> lensSamples, int count, Iterator<WideRGB> weights,
                 Iterator<LimitedRay> rays) const override;

    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override;

    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override;

    bool isPerspective() const override { return true; }

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;

    bool intersectsFrustum(float time, BoundingBox<Pos> const& box) const override;

    // The image position of the point seen through the lens sample, and the lens point used.
    // Returns 1 for a valid position and 0 when the point has none (the position is then infinite).
    float unproj(float time, Pos const& point, Vector2 const& lensSample, Vector2& imagePosition,
                 Pos& lensPoint) const;

    Dof const& getDof() const noexcept { return dof; }
    typename Dof::Lens const& getLens() const noexcept { return lens; }
    float getMinCosine() const noexcept { return minCosine; }

private:
    static constexpr int PLANE_COUNT = 5;

    // The view direction at the time; an animated one is renormalised, exactly or fast.
    Dir viewDirection(float time, bool exact) const noexcept;

    // The image position at which the point is seen from the lens point through the plane in focus;
    // (+inf, +inf) when it is behind the lens point or on the plane through it parallel to the focus.
    Vector2 project(float time, Pos const& lensPoint, Pos const& point) const noexcept;

    void buildFocusPlane(CameraData const& data);
    void buildFrustum();
    void buildMinCosine();

    AnimatedType<Pos> origin;
    AnimatedType<Dir> cornerOffset;
    AnimatedType<Dir> direction;
    AnimatedType<float> focalDist;
    AnimatedType<Dir> pixelStepX;
    AnimatedType<Dir> pixelStepY;
    typename Dof::Lens lens;
    Dof dof;
    AnimatedType<float> pixelArea;
    float pixelCount;
    float nearLimit;
    float farLimit;
    Pixel extendedStart;
    Pixel extendedEnd;
    float minCosine = 1.f;
    AnimatedType<FrustumPlane> frustumPlanes[PLANE_COUNT];
};

extern template class PerspectiveCamera<NoDof>;
extern template class PerspectiveCamera<CircleDof>;
extern template class PerspectiveCamera<BokehDof>;
extern template class PerspectiveCamera<ImgBokehDof>;

} // namespace Tessra
