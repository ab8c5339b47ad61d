/*
 * Turns a native description into a working material and answers the renderer's calls on it. The
 * constructor copies the description into `data` and derives everything else from that copy, in an
 * order that matters: thin glass may replace the opacity before the opaque flag is computed, and
 * the hit flags use the emission and portal values set earlier. Afterwards shading reads the
 * emission, bump and medium inputs at each hit, while onFrame updates the depth limit.
 */
#include "renderer/materials/NativeMtl.h"

#include "base/math/MathConstants.h"
#include "renderer/api/Settings.h"
#include "renderer/materials/bsdf/LambertBsdf.h"
#include "renderer/materials/bsdf/ModularBsdf.h"
#include "renderer/materials/maps/ThinGlassMap.h"
#include "renderer/raytracing/MediumStack.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/ShadingNormalCorrection.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The smallest value an input must reach to count as present.
constexpr float PRESENCE_THRESHOLD = 1e-6f;
// A mono value at least this high is fully opaque.
constexpr float OPAQUE_THRESHOLD = 0.999999f;

// The angle is given in whole turns: 0.25 gives c = 0 and s = 1 up to rounding, so the first two
// vectors become (0, 1, 0) and (-1, 0, 0).
Matrix33 rotationAboutZ(float const turns) {
    float const theta = Math::TWO_PI * turns;
    float const c = std::cos(theta);
    float const s = std::sin(theta);
    return Matrix33(Float4(c, s, 0.f, 0.f), Float4(-s, c, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
}

// A distance alone does not make a volume. The attenuation colour must also be mapped or below
// full white in its mono value, or the volume must glow with a positive channel over a positive
// distance.
bool hasVolume(NativeMtlData const& data) {
    bool const absorbs = data.attenuationDist > PRESENCE_THRESHOLD &&
                         (data.attenuationColor.map || data.attenuationColor.mono < OPAQUE_THRESHOLD);
    Rgb const& glow = data.volumeEmissionColor;
    bool const glows = (glow.r > 0.f || glow.g > 0.f || glow.b > 0.f) && data.volumeEmissionDist > PRESENCE_THRESHOLD;
    return absorbs || glows;
}

// The conservation flag selects which of the two inputs decides; the other one is ignored.
bool hasTranslucency(NativeMtlData const& data) {
    return data.bsdfFlags.has(BsdfFlags::PerChannelConservation) ? NativeMtl::isPresent(data.translucencyColor)
                                                                 : NativeMtl::isPresent(data.translucencyLevel);
}

// Without a ray-tracing core no deviation is allowed, so the bump has no effect.
AngleLimit normalLimitOf(ShadeContext const& context) {
    RaytracingCore const* const core = context.parts.raytracingCore;
    return core ? core->normalLimit() : AngleLimit{};
}

} // namespace

bool NativeMtl::isPresent(ColorOrMap const& input) noexcept {
    // The comparison is negated so that NaN counts as present; `mono >= PRESENCE_THRESHOLD` would
    // reject it.
    return input.map || !(input.mono < PRESENCE_THRESHOLD);
}

int NativeMtl::depthLimitFor(int const maxRayDepth) noexcept {
    // The product is truncated: a maximum depth of 25 gives 18.75 and so 18, while 8 gives 6 and
    // is raised to 7.
    return std::max(7, int(0.75 * double(maxRayDepth)));
}

NativeMtl::NativeMtl(NativeMtlData const& description, ShadowCatcherMode const mode) : data(description) {
    // Uses the mono value only; a map on the rotation is not evaluated here.
    anisotropyRotation = rotationAboutZ(data.anisoRotation.mono);
    emission = data.emission;
    opacity = data.opacity;

    bool const refracts = isPresent(data.refractColor);
    bool const reflects = isPresent(data.reflectColor);
    // The map takes over the description's opacity. This has to precede the computation of
    // `opaque`, which is false as soon as the opacity has a map.
    if (data.glassMode != GlassMode::Caustics && refracts) {
        opacity = ColorOrMap(makeSharedPtr<ThinGlassMap>(data.opacity, this), Rgb(1.f));
    }

    countsAsSurface = data.countsAsSurface;
    alphaMode = data.alphaMode;
    gBufferId = data.gBufferId;
    portal = data.portal;
    shadowCatcherMode = mode;
    opaque = mode == ShadowCatcherMode::Ordinary && !opacity.map && opacity.mono >= OPAQUE_THRESHOLD;
    bgOverride = data.bgOverride;

    bool const emits = isPresent(emission.color);
    // Tested first, so a volume encloses a medium even in thin glass or without refraction.
    if (hasVolume(data)) {
        enclosesMedium = true;
        keepTransparentHit = true;
    } else if (data.glassMode == GlassMode::Thin) {
        enclosesMedium = false;
        keepTransparentHit = portal || emits;
    } else {
        enclosesMedium = refracts;
        keepTransparentHit = refracts || portal || emits;
    }

    medium.meanCosine = data.meanCosine;
    medium.refractIor = data.refractIor;
    medium.fresnelIor = data.reflectIor;
    medium.flags = (data.sssMode ? Medium::SUBSURFACE_SCATTERING : 0u) |
                   (data.singleScatteringOnly ? Medium::SINGLE_SCATTERING_ONLY : 0u);
    if (data.attenuationDist > PRESENCE_THRESHOLD) {
        medium.setAttenCoefAndAlbedo(data.attenuationColor, data.attenuationDist, data.scatteringAlbedo);
    }
    // The threshold also keeps the division away from zero. The emission is spread over the
    // distance: a converted channel of 2 with a distance of 4 is stored as 0.5.
    if (data.volumeEmissionDist > PRESENCE_THRESHOLD) {
        medium.emission = WideRGB::fromFloat4(ColorOrMap::toWide(data.volumeEmissionColor.toFloat4()) /
                                              Float4(data.volumeEmissionDist));
    }

    // A mono value of 0.5 is isotropic, with a tolerance of 0.0001 to either side.
    anisotropic = reflects && (data.anisotropy.map || std::fabs(data.anisotropy.mono - 0.5f) >= 0.0001f);

    // Created last because the BSDF receives this material, whose description copy and derived
    // flags are complete by now.
    if (refracts || reflects || hasTranslucency(data)) {
        bsdf = makeAutoPtr<ModularBsdf>(this);
    } else {
        bsdf = makeAutoPtr<LambertBsdf>(this);
    }
}

String NativeMtl::name() const {
    return data.name;
}

WideRGB NativeMtl::customShade(ShadeContext const& context) {
    if (!emission.disableSampling) {
        return WideRGB(0.f);
    }
    return emission.color.evalWideColor(context, nullptr);
}

void NativeMtl::perturbNormal(ShadeContext& context) {
    if (!data.bump) {
        return;
    }
    Dir const offset = data.bump->evalBump(context, nullptr);
    Dir const original = context.hit.shadingNormal();
    Dir const bumped = normalize(original + offset);
    // The limit is measured from the normal as it was before the bump.
    context.hit.setShadingNormal(Detail::limitAngle(bumped, original, normalLimitOf(context)));
}

float NativeMtl::refractionIor(ShadeContext const& context) const {
    return normalizeIor(medium.refractIor.evalMono(context, nullptr));
}

void NativeMtl::onFrame(Abstract::Settings* const settings) {
    depthLimit = depthLimitFor(settings->value<SettingId::ShadingMaxRayDepth>());
}

} // namespace Tessra
