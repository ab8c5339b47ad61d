#pragma once

#include "base/common/Array.h"
#include "base/math/Vector2.h"
#include "renderer/structs/PortalTriangle.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <span>

namespace Tessra {

// The portals of an environment light: triangles (windows of an interior) through which part of
// the environment samples are drawn, each chosen in proportion to its area. The portal records
// belong to the direct-lighting core, which keeps them alive as long as the light; building the
// distribution writes each portal's selection probability.
class EnviroPortals {
public:
    struct Draw {
        // The propagation direction towards the receiver.
        Dir direction;
        // The density per unit solid angle at the receiver, selection probability included.
        float density = 0.f;
    };

    EnviroPortals() = default;

    // Takes the portals, in order, when `fraction` exceeds 1e-6 and there is at least one;
    // otherwise the light samples no portal and the fraction becomes 0.
    EnviroPortals(std::span<PortalTriangle* const> portals, float fraction);

    bool empty() const noexcept { return mPortals.size() == 0; }
    int size() const noexcept { return mPortals.size(); }
    // The share of samples that go to portals.
    float fraction() const noexcept { return mFraction; }
    float cdf(int const index) const noexcept { return mCdf[index]; }

    // A direction from a point of portal k towards the receiver x, with (u, v) and u below the
    // fraction: v chooses the portal and, rescaled, the point together with u / fraction. The
    // point is drawn uniformly on the portal projected onto the unit sphere around x, or on the
    // portal itself when that projection degenerates.
    Draw sample(Pos const& receiver, Vector2 const& u) const noexcept;

private:
    Array<PortalTriangle*> mPortals;
    Array<float> mCdf;
    float mFraction = 0.f;
};

} // namespace Tessra
