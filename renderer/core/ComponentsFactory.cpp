/*
 * Passes each request for a frame component on to the free function that builds it and returns
 * that function's AutoPtr, so ownership goes straight to the caller. It keeps no state, checks no
 * argument and catches nothing: whatever the maker returns or throws reaches the caller as it is.
 * No function here relies on another having run.
 */
#include "renderer/core/ComponentsFactory.h"

#include "renderer/api/Settings.h"
#include "renderer/denoising/Adaptivity.h"
#include "renderer/denoising/AdaptivityChoice.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverChoice.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/lights/EnviroLightChoice.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/randomSamplers/RandomSamplers.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/RendererFactory.h"
#include "renderer/shading/GiSolver.h"

namespace Tessra {

AutoPtr<Abstract::EnviroLight> ComponentsFactory::getEnviroLight(EnviroParts const& parts,
                                                                 std::span<PortalTriangle* const> const portals) {
    // The span only views the caller's pointer array, which must stay alive until this call
    // returns.
    return makeEnviroLight(parts, portals);
}

// The number is dropped: with the same parts, a call with 1 light and one with 1000 reach the
// maker alike.
AutoPtr<Abstract::DirectLightingSolver> ComponentsFactory::getDirectSolver(DirectSolverParts const& parts, int) {
    return makeDirectSolver(parts);
}

AutoPtr<Abstract::RandomSampler> ComponentsFactory::getRandomSampler(Abstract::Settings const& settings,
                                                                      Scheduler* const scheduler) {
    return makeRandomSampler(settings, scheduler);
}

AutoPtr<Abstract::PrimaryGiSolver> ComponentsFactory::getPrimaryGiSolver(SolverParts const& parts) {
    return makePrimaryGiSolver(parts);
}

AutoPtr<Abstract::SecondaryGiSolver> ComponentsFactory::getSecondaryGiSolver(SolverParts const& parts) {
    return makeSecondaryGiSolver(parts);
}

AutoPtr<Abstract::Renderer> ComponentsFactory::getRenderer(EngineParts const& parts) {
    return makeRenderer(parts);
}

AutoPtr<Abstract::ImagePreFilter> ComponentsFactory::getImagePreFilter(Abstract::Settings const& settings) {
    return makeImagePreFilter(settings);
}

AutoPtr<Abstract::Adaptivity> ComponentsFactory::getAdaptivity(Abstract::Settings const& settings,
                                                               Scheduler* const scheduler, RunState const& runState,
                                                               Abstract::Logger* const logger) {
    // Only references and raw pointers pass through here, so no ownership of the scheduler or
    // logger moves with the call.
    return makeAdaptivity(settings, scheduler, runState, logger);
}

} // namespace Tessra
