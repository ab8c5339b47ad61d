#pragma once

#include "base/common/AutoPtr.h"

#include <span>

namespace Tessra {

struct DirectSolverParts;
struct EngineParts;
struct EnviroParts;
struct PortalTriangle;
class RunState;
class Scheduler;
struct SolverParts;

namespace Abstract {
class Adaptivity;
class DirectLightingSolver;
class EnviroLight;
class ImagePreFilter;
class Logger;
class PrimaryGiSolver;
class RandomSampler;
class Renderer;
class SecondaryGiSolver;
class Settings;
} // namespace Abstract

// Builds the interchangeable components of a frame from the session's settings. Each component is
// new and belongs to the caller. Called only on the thread that prepares the frame.
//
// The choices of the components below the core live beside them, and the parts that build a frame
// (the session, the direct-lighting and shading cores) call them directly; the session makes its
// pre-filter, adaptivity, random sampler and engine here, and tests reach every choice here.
class ComponentsFactory {
public:
    ComponentsFactory() = delete;

    // makeEnviroLight (renderer/lights/EnviroLightChoice.h).
    static AutoPtr<Abstract::EnviroLight> getEnviroLight(EnviroParts const& parts,
                                                         std::span<PortalTriangle* const> portals = {});

    // makeDirectSolver (renderer/directLighting/DirectSolverChoice.h); `lightCount` (the
    // frame's number of lights) does not choose.
    static AutoPtr<Abstract::DirectLightingSolver> getDirectSolver(DirectSolverParts const& parts, int lightCount);

    // makeRandomSampler (renderer/randomSamplers/RandomSamplers.h).
    static AutoPtr<Abstract::RandomSampler> getRandomSampler(Abstract::Settings const& settings, Scheduler* scheduler);

    // makePrimaryGiSolver and makeSecondaryGiSolver (renderer/gi/GiSolvers.h).
    static AutoPtr<Abstract::PrimaryGiSolver> getPrimaryGiSolver(SolverParts const& parts);
    static AutoPtr<Abstract::SecondaryGiSolver> getSecondaryGiSolver(SolverParts const& parts);

    // makeImagePreFilter (renderer/denoising/ImagePreFilters.h).
    static AutoPtr<Abstract::ImagePreFilter> getImagePreFilter(Abstract::Settings const& settings);

    // makeAdaptivity (renderer/denoising/AdaptivityChoice.h).
    static AutoPtr<Abstract::Adaptivity> getAdaptivity(Abstract::Settings const& settings, Scheduler* scheduler,
                                                       RunState const& runState, Abstract::Logger* logger);

    // makeRenderer (renderer/renderers/RendererFactory.h).
    static AutoPtr<Abstract::Renderer> getRenderer(EngineParts const& parts);
};

} // namespace Tessra
