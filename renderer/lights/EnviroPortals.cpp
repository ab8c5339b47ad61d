#include "renderer/lights/EnviroPortals.h"

#include "renderer/lights/EnviroMapping.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// Below this, twice the area of the portal projected onto the unit sphere counts as degenerate
// (the portal seen edge-on or from far away): the point is drawn on the portal itself.
constexpr float MIN_PROJECTED_TWICE_AREA = 1e-6f;
// The cosine at the portal is kept above this so that a grazing draw gets a large, finite density.
constexpr float MIN_PORTAL_COSINE = 1e-6f;

} // namespace

EnviroPortals::EnviroPortals(std::span<PortalTriangle* const> const portals, float const fraction) {
    if (!(fraction > 1e-6f) || portals.empty()) {
        return;
    }
    int const count = int(portals.size());
    mFraction = fraction;
    mPortals.resize(count, false);
    mCdf.resize(count, false);
    float running = 0.f;
    for (int i = 0; i < count; ++i) {
        mPortals[i] = portals[std::size_t(i)];
        running += 1.f / mPortals[i]->invArea;
        mCdf[i] = running;
    }
    float previous = 0.f;
    for (int i = 0; i < count; ++i) {
        float const sum = mCdf[i];
        mCdf[i] = sum / running;
        mPortals[i]->selectionProb = (sum - previous) / running;
        previous = sum;
    }
}

EnviroPortals::Draw EnviroPortals::sample(Pos const& receiver, Vector2 const& u) const noexcept {
    // The portal, by area, and v: u.y rescaled within the portal's stretch of the distribution.
    int const count = mPortals.size();
    float const c = u.y * mCdf[count - 1];
    int const k = std::min(int(std::upper_bound(mCdf.data(), mCdf.data() + count, c) - mCdf.data()), count - 1);
    float const f = k > 0 ? mCdf[k - 1] : 0.f;
    float const v = (c - f) / (mCdf[k] - f);
    float const s = std::sqrt(std::min(EnviroMath::BELOW_ONE, v));
    float const t = std::min(EnviroMath::BELOW_ONE, u.x / mFraction);

    // The portal's corners projected onto the unit sphere around the receiver.
    PortalTriangle const& portal = *mPortals[k];
    Dir const a = normalize(portal.p0 - receiver);
    Dir const b = normalize((portal.p0 + portal.edge2) - receiver);
    Dir const c3 = normalize((portal.p0 + portal.edge1) - receiver);
    Dir const edgeA = b - a;
    Dir const edgeB = c3 - a;
    Dir const m = cross(edgeB, edgeA);
    float const twiceArea = length(m);

    Pos point;
    Dir normal;
    float areaDensity;
    // A uniform point of a triangle by (s, t), on the projection or on the portal, with the
    // triangle's area density.
    if (twiceArea <= MIN_PROJECTED_TWICE_AREA) {
        point = portal.p0 + portal.edge1 * (t * s) + portal.edge2 * (1.f - s);
        normal = portal.normal;
        areaDensity = portal.invArea;
    } else {
        point = receiver + a + edgeA * (1.f - s) + edgeB * (t * s);
        normal = m / twiceArea;
        areaDensity = 2.f / twiceArea;
    }
    // The area density turned into a solid-angle density at the receiver (distance^2 / cosine),
    // times the chance of this portal.
    Dir const toReceiver = receiver - point;
    float const distance = length(toReceiver);
    Dir const direction = toReceiver / distance;
    float const cosine = std::max(std::fabs(dot(normal, direction)), MIN_PORTAL_COSINE);
    return {direction, areaDensity * distance * distance / cosine * portal.selectionProb};
}

} // namespace Tessra
