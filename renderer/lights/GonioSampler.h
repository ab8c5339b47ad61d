#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Vector2.h"
#include "renderer/lights/EmissionProfile.h"
#include "renderer/lights/LightMath.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/ImportanceSampler2d.h"
#include "renderer/structs/Matrix33.h"

namespace Tessra {

namespace Abstract {
class DirectionDistribution;
}

// Goniometric emission from a measured intensity distribution, tabulated over the sphere of
// directions in the profile's own frame and importance-sampled by table value.
//
// Table cell (i, j) of W columns and H rows stands for the direction with azimuth 2 pi (i + 0.5)/W
// and cosine 1 - 2 (j + 0.5)/H; a point (u, v) of the unit square for azimuth 2 pi u and cosine
// 1 - 2 v, so a unit of area of the square is 4 pi units of solid angle.
struct GonioSampler {
    // Tables are built at most this many cells wide and high.
    static constexpr int MAX_RESOLUTION = 4096;

    GonioSampler() = default;

    // Tabulates the distribution at its requested resolution (each side clamped to [1, 4096]) with
    // the orientation `frame`, whose rows take a profile direction l to the world direction
    // (R0 . l, R1 . l, R2 . l).
    GonioSampler(Abstract::DirectionDistribution const& distribution, AnimatedType<Matrix33> const& frame,
                 bool twoSided);

    // The value and density towards the unit world direction d from a surface with unit normal n.
    ProfileValue evaluate(float const time, Dir const& n, Dir const& d) const noexcept {
        if (!emitsTowards(n, d)) {
            return {};
        }
        float const factor = lookup(toLocal(iesFrame.evaluate(time), d)) * invIntegral;
        return {factor, factor * LightMath::INV_FOUR_PI};
    }

    // A direction over the whole sphere distributed as the table; directions behind a one-sided
    // profile with a culling plane get factor and density 0.
    ProfileDraw draw(float time, Dir const& n, Vector2 const& w) const noexcept;

    // Whether a one-sided profile with a culling plane lets light out towards d at all.
    bool emitsTowards(Dir const& n, Dir const& d) const noexcept {
        return twoSided || !hasCullingPlane() || dot(n, d) > 0.f;
    }

    bool hasCullingPlane() const noexcept {
        return cullingNormal.x != 0.f || cullingNormal.y != 0.f || cullingNormal.z != 0.f;
    }

    // The bilinear table value for a direction in the profile's frame; the cell indices are
    // clamped to the table, and an empty table gives 0.
    float lookup(Dir const& local) const noexcept;

    // The world direction d in the profile's frame: d.x R0 + d.y R1 + d.z R2.
    static Dir toLocal(Matrix33 const& frame, Dir const& d) noexcept {
        return toDir(frame[0] * Float4(d.x) + frame[1] * Float4(d.y) + frame[2] * Float4(d.z));
    }

    // The profile direction l in world space: (R0 . l, R1 . l, R2 . l).
    static Dir toWorld(Matrix33 const& frame, Dir const& l) noexcept { return frame * l; }

    bool twoSided = false;
    ImportanceSampler2d<Float2Traits> importance;
    AnimatedType<Matrix33> iesFrame{Matrix33::IDENTITY};
    // 1 / the integral of the table over the unit square; 0 for a table that is zero everywhere, so
    // that such a profile emits nothing.
    float invIntegral = 0.f;
    Bitmap<float> table;
    // 0.2 / the largest directional density; +infinity when the profile emits nothing.
    float peakQuotient = 0.f;
    // The distribution's mean direction and culling-plane normal in the profile's frame; the
    // culling normal is the zero vector when light leaves on every side.
    Dir meanDirection;
    Dir cullingNormal;
};

} // namespace Tessra
