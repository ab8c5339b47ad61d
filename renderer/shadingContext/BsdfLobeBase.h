#pragma once

#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/math/Vector2.h"
#include "renderer/shadingContext/BsdfComponents.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// One glossy or mirror-like scattering term of a BSDF at a hit. Every lobe class shares this
// record and adds no fields, so any lobe fits one slot of a BsdfContext's lobe list and is copied
// bytewise with it; lobes are never deleted through a pointer. The lobes themselves are made by
// the BSDFs (renderer/materials/bsdf).
//
// Ng is the geometry normal, wo the direction back along the incoming ray.
class BsdfLobeBase : public Object {
public:
    // Draws a direction from the lobe's distribution into `out`; true when it is usable (on the
    // lobe's side of both the lobe normal and Ng).
    virtual bool sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const = 0;
    // The mirror-like continuation of the lobe, with its weight in `w`.
    virtual Dir sampleDelta(Dir const& ng, Dir const& wo, float u, WideRGB& w) const = 0;
    // For each direction with s x density > 0.000001: adds the lobe's value (BSDF x cosine x
    // weight) to its component and s x density to the direction's density.
    virtual void addTransport(Dir const& ng, Dir const& wo, float s, Iterator<Dir const> dirs, int n,
                              Iterator<BsdfComponents> values, Iterator<float> pdfs) const = 0;

    // Columns of the frame: tangent, bitangent, lobe normal.
    Dir tangent() const noexcept { return frame.column(0); }
    Dir bitangent() const noexcept { return frame.column(1); }
    Dir normal() const noexcept { return frame.column(2); }
    // 0 for a delta lobe.
    float roughness() const noexcept { return weight.w; }
    bool isDelta() const noexcept { return weight.w == 0.f; }

    float paramU = 0.f;
    float paramV = 0.f;
    // Lane 3: the roughness.
    WideRGB weight;
    // Lane 3 of row 0: the Fresnel ratio of a GGX lobe; lane 3 of row 2: the BsdfFlags bits.
    Matrix33 frame;

protected:
    BsdfLobeBase() = default;
    BsdfLobeBase(BsdfLobeBase const&) = default;
    BsdfLobeBase& operator=(BsdfLobeBase const&) = default;
    ~BsdfLobeBase() = default;
};

} // namespace Tessra
