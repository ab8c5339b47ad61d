#pragma once

#include "base/math/AffineTm.h"
#include "base/math/Vector2.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/LensPoint.h"
#include "renderer/structs/AnimatedType.h"

namespace Tessra {

// The thin lens with a circular aperture. The lens transform L maps the unit disc of the lens plane
// onto the aperture: its first two columns are the lens frame's axes scaled by the aperture radius,
// the third the scaled line of sight and the fourth the camera position.
class CircleDof {
public:
    using Lens = AnimatedType<AffineTm>;

    static constexpr bool PINHOLE = false;

    // The aperture radius at one key of the origin: the focal length filmWidth / (2 tan(fov / 2))
    // divided by twice the f-number, taken as a length in scene units.
    static float getLensRadius(CameraData const& data, int key);

    // The lens transform for every key of the description's origin. Its frame follows the world
    // up direction +Z, or +X when the camera looks almost straight up or down.
    static void buildLens(CameraData const& data, int keyCount, Lens& lens);

    // The square-to-disc mapping that keeps concentric squares concentric: a point of the unit disc.
    static Vector2 concentricDisc(Vector2 const& sample) noexcept;

    void build(CameraData const&, Lens const&) noexcept {}

    LensPoint sampleLens(Lens const& lens, Vector2 const& lensSample, float time) const noexcept;

    Pos centre(Lens const& lens, float const time) const noexcept {
        AffineTm const tm = lens.evaluate(time);
        return Pos(tm[0][3], tm[1][3], tm[2][3]);
    }
};

// What the shaped apertures inside CircleDof's circle share (the blade polygon and the bokeh
// image): CircleDof's lens transform, and the lens centre as the point of the middle lens sample.
// `Shaped` is the aperture class, which gives build and sampleLens.
template <typename Shaped>
class ShapedAperture {
public:
    using Lens = CircleDof::Lens;

    static constexpr bool PINHOLE = false;

    static void buildLens(CameraData const& data, int const keyCount, Lens& lens) {
        CircleDof::buildLens(data, keyCount, lens);
    }

    Pos centre(Lens const& lens, float const time) const noexcept {
        return static_cast<Shaped const&>(*this).sampleLens(lens, Vector2(0.5f, 0.5f), time).position;
    }
};

// A point (x, y) of the lens plane under the lens transform.
inline Pos lensPlanePoint(AffineTm const& tm, float const x, float const y) noexcept {
    return toPos(tm.transformPoint(Float4(x, y, 0.f, 0.f)));
}

inline LensPoint CircleDof::sampleLens(Lens const& lens, Vector2 const& lensSample, float const time) const noexcept {
    Vector2 const disc = concentricDisc(lensSample);
    return {lensPlanePoint(lens.evaluate(time), disc.x, disc.y), unitWeight()};
}

} // namespace Tessra
