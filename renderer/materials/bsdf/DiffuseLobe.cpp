/*
 * Implements a cosine lobe on either side of its normal, chosen by the sign that setUp stores in
 * paramU. Sampling and evaluation both read that sign and the frame, so setUp has to run first.
 * The density has the same shape as the value, so their ratio for this lobe is the weight colour
 * when s is 1.
 */
#include "renderer/materials/bsdf/DiffuseLobe.h"

#include "renderer/scene/materialModel/BsdfFlags.h"
#include "renderer/scene/materialModel/BsdfMath.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Tessra {

void DiffuseLobe::setUp(float const sign, WideRGB const& partWeight, Dir const& normal) noexcept {
    paramU = sign;
    paramV = 0.f;
    weight = partWeight;
    weight.w = 1.f;
    frame = BsdfMath::frameAround(normal);
    Float4 const& row = frame[2];
    float const flags = std::bit_cast<float>(static_cast<std::uint32_t>(BsdfFlags::EnergyCompensation));
    // The option bits sit unchanged in the fourth float, so a reader has to bit_cast them back
    // instead of converting the number.
    frame[2] = Float4(row[0], row[1], row[2], flags);
}

bool DiffuseLobe::sampleScatter(Dir const& ng, Dir const&, Vector2 const& u, Dir& out) const {
    float const sign = paramU;
    float const radius = std::sqrt(u.x);
    float const phi = BsdfMath::TWO_PI * u.y;
    // A uniform point on the unit disk, lifted to the hemisphere, is cosine-distributed: u.x =
    // 0.25 gives radius 0.5 and height 0.866.
    Dir const local = BsdfMath::toWorld(frame, radius * std::cos(phi), radius * std::sin(phi), std::sqrt(1.f - u.x));
    out = sign * local;
    return dot(out, ng) * sign > 0.f;
}

void DiffuseLobe::addTransport(Dir const& ng, Dir const&, float const s, Iterator<Dir const> dirs, int const n,
                               Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    float const sign = paramU;
    Dir const axis = normal();
    WideRGB const colour(weight.r, weight.g, weight.b);
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const c = dot(d, axis) * sign / BsdfMath::PI;
        if (!(c > 0.f) || !(dot(d, ng) * sign > 0.f)) {
            continue;
        }
        WideRGB& component = sign > 0.f ? values[i].diffuse : values[i].translucency;
        component = component + c * colour;
        pdfs[i] += c * s;
    }
}

} // namespace Tessra
