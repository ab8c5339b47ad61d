#pragma once

#include "base/common/AutoPtr.h"

#include <span>

namespace Tessra {

class InternalInterface;
struct PortalTriangle;

namespace Abstract {
class Adaptivity;
class DirectLightingSolver;
class EnviroLight;
class ImagePreFilter;
class PrimaryGiSolver;
class RandomSampler;
class Renderer;
class SecondaryGiSolver;
} // namespace Abstract

// Builds the interchangeable components of a frame from the session's settings. Each component is
// new and belongs to the caller. Called only on the thread that prepares the frame.
class ComponentsFactory {
public:
    ComponentsFactory() = delete;

    // The environment light of the scene's background: the uniform light when the background has
    // no map, or when its map is a ray-switcher map whose base input has none; otherwise the light
    // with the sampler that "lights.enviroSolver" names (EnviroLightType; any other value is
    // refused with the STOP exception). `portals` are the direct-lighting
    // core's portal triangles, which must outlive the light.
    static AutoPtr<Abstract::EnviroLight> getEnviroLight(InternalInterface* session,
                                                         std::span<PortalTriangle* const> portals = {});

    // A new direct-lighting solver of the kind "lights.solver" names (LightSolverType): combined,
    // group with candidate cache (GroupNew), group, hierarchical; Photon and every other value are
    // refused with the STOP exception. `lightCount` (the frame's number of lights) does not choose.
    static AutoPtr<Abstract::DirectLightingSolver> getDirectSolver(InternalInterface* session, int lightCount);

    // The frame's random sampler, of the kind "system.randomSampler" names (RandomType); any other
    // value is refused with the STOP exception.
    static AutoPtr<Abstract::RandomSampler> getRandomSampler(InternalInterface* session);

    // The frame's primary GI solver, of the kind "shading.primarySolver" names: 0 path tracing
    // (NoGiSolver); the radiance cache (1, 4), photon map (2), virtual point lights (3) and
    // irradiance cache (5) are refused with an Exception naming the setting and value; any other
    // value, or an irradiance-cache "gi.ic.searchStructure" outside 0-2, with the STOP exception.
    static AutoPtr<Abstract::PrimaryGiSolver> getPrimaryGiSolver(InternalInterface* session);

    // The frame's secondary GI solver, of the kind "shading.secondarySolver" names: 0 path tracing
    // (NoGiSolver), 1 none (null); the photon map (2), virtual point lights (3) and radiance cache
    // (4) are refused like the primary ones; any other value with the STOP exception.
    static AutoPtr<Abstract::SecondaryGiSolver> getSecondaryGiSolver(InternalInterface* session);

    // The frame's pixel pre-filter, of the shape "image.prefilter.type" names (ImagePreFilterType)
    // and the width "image.prefilter.width" gives; any other shape is refused with the STOP exception.
    static AutoPtr<Abstract::ImagePreFilter> getImagePreFilter(InternalInterface* session);

    // The frame's adaptive-sampling estimator over the render region, with its importance 1.0 over
    // the region: the uniform-error estimator unless "denoise.filterType" asks for the full denoiser
    // (2), which is refused with an Exception naming the setting and value until the renderer has
    // it. "adaptivity.enable" and whether the filter type is not None set its two flags.
    static AutoPtr<Abstract::Adaptivity> getAdaptivity(InternalInterface* session);

    // The frame's render engine, of the kind "shading.renderEngine" names (RenderEngineType): 2
    // the progressive renderer; the plain path tracer (0), light tracer (1), VCM (3), VPL (4) and
    // PPM (5) engines are refused with an Exception naming the setting and value; any other value
    // with the STOP exception.
    static AutoPtr<Abstract::Renderer> getRenderer(InternalInterface* session);
};

} // namespace Tessra
