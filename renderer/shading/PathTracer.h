#pragma once

#include "renderer/settingIds/SettingsEnums.h"

#include <cstdint>

namespace Tessra {

class DirectLightingCore;
class RaytracingCore;
class ShadeContext;
struct ShadeResult;
class ShadingCore;
struct SolverParts;
struct VolumeSegment;

// The path-continuation kernel of the shading core: from a shaded context it continues the path
// one bounce, through the delta lobes (PATHTRACE_delta), through the scattering lobes with light
// samples and multiple importance sampling (PATHTRACE_scatter), or inside a medium segment
// (PATHTRACE_volumeSegment). Continuation rays are shaded by the frame's ShadingCore::sRay,
// which calls back into the kernel at the next hit. Configured once per frame by init, then
// read-only: every render worker calls the kernels at once with its own contexts.
class PathTracer {
public:
    // Reads the frame's settings and colour mapping and keeps the cores it traces and lights
    // through; called by ShadingCore::onFrame.
    void init(SolverParts const& parts, LightSamplingMode mode);

    // Continues through the delta lobes of child's parent. `child` is a fresh child context of the
    // context to continue (ShadingCore::pathtrace prepares it); the kernel sets its ray and reuses
    // it for every sample. Adds to `result`.
    void PATHTRACE_delta(bool shadeFully, ShadeContext& child, ShadeResult& result) const;

    // Continues through the scattering lobes of child's parent: direct light by light samples and
    // by BSDF samples that reach lights, indirect light by BSDF samples. Adds to `result`.
    void PATHTRACE_scatter(bool shadeFully, ShadeContext& child, ShadeResult& result) const;

    // The light scattered towards the ray's origin inside one medium segment of the context's ray:
    // `context` is positioned at the segment's hit with that hit's medium state. Adds to the
    // volumetric terms and the shadows of `result`.
    void PATHTRACE_volumeSegment(bool shadeFully, VolumeSegment const& segment, ShadeContext& context,
                                 ShadeResult& result) const;

    // The shading core that shades continuation rays.
    ShadingCore const& shading() const noexcept { return *mShading; }
    RaytracingCore const& raytracing() const noexcept { return *mRaytracing; }
    // The light shaders and lights; null for a frame without direct lighting.
    DirectLightingCore const* lighting() const noexcept { return mLighting; }

    // Everything below is set by init() from the frame's settings.
    // "shading.giToAaRatio".
    float giToAaRatio = 0.f;
    // "lights.samplesMult".
    float lightSamplesMult = 0.f;
    // "shading.maxRayDepth".
    std::int32_t maxRayDepth = 0;
    // The brightest indirect sample: "shading.maxSampleIntensity" over the colour mapping's mean
    // gain; +infinity when the setting is below 1e-6.
    float maxSampleIntensity = 0.f;
    // Lights reached by BSDF samples contribute ("lights.samplingMode" is not LightsOnly).
    bool bsdfHitsCountLights = false;
    // Light samples are taken ("lights.samplingMode" is not Bsdf).
    bool sampleLights = false;

private:
    ShadingCore const* mShading = nullptr;
    RaytracingCore const* mRaytracing = nullptr;
    DirectLightingCore const* mLighting = nullptr;
};

} // namespace Tessra
