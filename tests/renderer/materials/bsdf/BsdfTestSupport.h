#pragma once

#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/scene/materialModel/BsdfMath.h"
#include "renderer/materials/bsdf/LobeSetup.h"

#include <cmath>
#include <cstdint>
#include <random>

namespace Tessra::BsdfTest {

// The lobe kinds the tables run over: the four reflection models and the refraction lobe.
enum class LobeKind { Phong, Ward, Ashikhmin, Ggx, Refract };

inline char const* kindName(LobeKind const kind) {
    switch (kind) {
    case LobeKind::Phong:
        return "Phong";
    case LobeKind::Ward:
        return "Ward";
    case LobeKind::Ashikhmin:
        return "Ashikhmin";
    case LobeKind::Ggx:
        return "Ggx";
    default:
        return "Refract";
    }
}

inline constexpr LobeKind ALL_KINDS[] = {LobeKind::Phong, LobeKind::Ward, LobeKind::Ashikhmin, LobeKind::Ggx,
                                         LobeKind::Refract};

inline Dir const UP(0.f, 0.f, 1.f);

// wo at `degrees` from the normal (0, 0, 1), in the x-z plane.
inline Dir incoming(float const degrees) {
    float const a = degrees * 3.1415927f / 180.f;
    return {std::sin(a), 0.f, std::cos(a)};
}

// A context holding one white lobe of the kind around the normal (0, 0, 1), without option bits.
inline BsdfContext lobeContext(LobeKind const kind, float const roughness, float const anisotropy = 0.5f,
                               float const eta = 1.f) {
    BsdfContext ctx;
    ctx.geometryNormal = UP;
    ctx.shadingNormal = UP;
    Matrix33 const frame = BsdfMath::frameAround(UP);
    if (kind == LobeKind::Refract) {
        LobeSetup::addRefractionLobe(ctx, false, roughness, eta, WideRGB(1.f), frame, Flags<BsdfFlags>(0));
    } else {
        LobeSetup::addReflectionLobe(ctx, static_cast<int>(kind), roughness, anisotropy, WideRGB(1.f), frame,
                                     Flags<BsdfFlags>(0), 1.5f);
    }
    return ctx;
}

// Uniform numbers in [0, 1) with 24 bits.
class Random {
public:
    explicit Random(std::uint32_t const seed) : mEngine(seed) {}
    float next() { return static_cast<float>(mEngine() >> 8) * (1.f / 16777216.f); }
    Vector2 pair() {
        float const x = next();
        return {x, next()};
    }

private:
    std::mt19937 mEngine;
};

} // namespace Tessra::BsdfTest
