/*
 * Chooses a point on a set of portal triangles and returns its direction with a density per solid
 * angle. The constructor builds the cumulative area table and writes each portal's selection
 * probability into the triangle itself; sample reads both. The triangles are held by pointer and
 * must outlive this object.
 */
#include "renderer/scene/lights/EnviroPortals.h"

#include "renderer/scene/lights/EnviroMapping.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

EnviroPortals::EnviroPortals(std::span<PortalTriangle* const> const portals, float const fraction) {
    // After this return the table is empty, and sample must not be called because it reads the
    // last entry.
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
        // Areas 1 and 3 give the table 0.25, 1 and the probabilities 0.25, 0.75.
        mCdf[i] = sum / running;
        mPortals[i]->selectionProb = (sum - previous) / running;
        previous = sum;
    }
}

EnviroPortals::Draw EnviroPortals::sample(Pos const& receiver, Vector2 const& u) const noexcept {
    int const count = mPortals.size();
    float const c = u.y * mCdf[count - 1];
    int const k = std::min(int(std::upper_bound(mCdf.data(), mCdf.data() + count, c) - mCdf.data()), count - 1);
    float const f = k > 0 ? mCdf[k - 1] : 0.f;
    // Reuses the rest of the number inside the chosen entry: with that table, 0.4 picks the second
    // portal and leaves 0.15 / 0.75 = 0.2.
    float const v = (c - f) / (mCdf[k] - f);
    float const s = std::sqrt(std::min(EnviroMath::BELOW_ONE, v));
    float const t = std::min(EnviroMath::BELOW_ONE, u.x / mFraction);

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
    if (twiceArea <= 1e-6f) {
        point = portal.p0 + portal.edge1 * (t * s) + portal.edge2 * (1.f - s);
        normal = portal.normal;
        areaDensity = portal.invArea;
    } else {
        point = receiver + a + edgeA * (1.f - s) + edgeB * (t * s);
        normal = m / twiceArea;
        areaDensity = 2.f / twiceArea;
    }
    Dir const toReceiver = receiver - point;
    float const distance = length(toReceiver);
    Dir const direction = toReceiver / distance;
    float const cosine = std::max(std::fabs(dot(normal, direction)), 1e-6f);
    // Distance squared over cosine converts the density per area into one per solid angle.
    return {direction, areaDensity * distance * distance / cosine * portal.selectionProb};
}

} // namespace Tessra
