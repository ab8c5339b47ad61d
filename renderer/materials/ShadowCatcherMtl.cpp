/*
 * Builds the native material of a shadow catcher from its description. The self-illumination
 * becomes the emission, wrapped in a projection when the mode asks for one, and the diffuse input
 * is derived from that finished emission. The projection step therefore has to come before the
 * diffuse step. Reflection maps get their own projection at the end, on request.
 */
#include "renderer/materials/ShadowCatcherMtlData.h"

#include "base/common/Exception.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/maps/DiffuseScMap.h"
#include "renderer/materials/maps/ProjMap.h"

namespace Tessra {

namespace {

// Final and FinalNoAlpha give the same mode here; createMaterial keeps them apart through
// alphaMode.
ShadowCatcherMode catcherModeOf(ShadowCatcherMtlData::ShadingMode const mode) {
    switch (mode) {
    case ShadowCatcherMtlData::ShadingMode::Final:
    case ShadowCatcherMtlData::ShadingMode::FinalNoAlpha:
        return ShadowCatcherMode::Final;
    case ShadowCatcherMtlData::ShadingMode::Composite:
        return ShadowCatcherMode::Composite;
    }
    STOP;
}

bool projects(ShadowCatcherMtlData::ProjectMode const mode) {
    return mode == ShadowCatcherMtlData::ProjectMode::Backplate ||
           mode == ShadowCatcherMtlData::ProjectMode::Environment;
}

} // namespace

SharedPtr<IMaterial> ShadowCatcherMtlData::createMaterial() const {
    NativeMtlData d;
    static_cast<SharedMtlData&>(d) = *this;
    d.emission.disableSampling = true;
    d.emission.color = selfIllumination;
    d.reflectColor = reflectColor;
    d.reflectIor = reflectIor;
    d.reflectGlossiness = reflectGlossiness;
    d.bump = bump;

    ShadowCatcherMode const mode = catcherModeOf(shadingMode);
    if (shadingMode == ShadingMode::FinalNoAlpha) {
        d.alphaMode = AlphaInteraction::Transparent;
    }

    if (selfIllumination.map && projects(projectionMode)) {
        ProjMap::OffscreenHandling const handling =
            offscreenOverride ? ProjMap::OffscreenHandling::Override : ProjMap::OffscreenHandling::Enviro;
        d.emission.color.setMap(makeSharedPtr<ProjMap>(selfIllumination.map, offscreenColor, handling, projectionMode));
    }

    // A larger amount darkens the diffuse colour: 2 gives a scale of 0.5, so a light channel of
    // 0.6 reflects 0.3. The default amount of 0 gives an infinite scale.
    float const scale = 1.f / shadowAmount;
    if (d.emission.color.map) {
        // Takes the emission's map, not selfIllumination.map, so that the diffuse input sees the
        // same projection as the emission.
        d.diffuse.setMap(makeSharedPtr<DiffuseScMap>(d.emission.color.map, scale));
    } else {
        Rgb const& light = selfIllumination.color;
        d.diffuse.setColor(Rgb(DiffuseScMap::reflectance(light.r, scale), DiffuseScMap::reflectance(light.g, scale),
                               DiffuseScMap::reflectance(light.b, scale)));
    }

    // Constants are left alone, and offscreenOverride has no effect here: these maps use the Black
    // handling.
    if (projectAllMaps && projects(projectionMode)) {
        for (ColorOrMap* const input : {&d.reflectColor, &d.reflectIor, &d.reflectGlossiness}) {
            if (input->map) {
                input->setMap(makeSharedPtr<ProjMap>(input->map, offscreenColor, ProjMap::OffscreenHandling::Black,
                                                     projectionMode));
            }
        }
    }
    return makeSharedPtr<NativeMtl>(d, mode);
}

} // namespace Tessra
