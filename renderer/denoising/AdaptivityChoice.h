#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

class RunState;
class Scheduler;

namespace Abstract {
class Adaptivity;
class Logger;
class Settings;
} // namespace Abstract

// A new adaptive-sampling estimator over the render region, with its importance 1.0 over the
// region: the uniform-error estimator unless "denoise.filterType" asks for the full denoiser
// (DenoisingMode::Full), which reads every guide the frame buffer offers. "adaptivity.enable" and
// whether the filter type is not None set its two flags. The estimator reports its progress
// through the scheduler, the run state and the optional logger, which outlive it.
AutoPtr<Abstract::Adaptivity> makeAdaptivity(Abstract::Settings const& settings, Scheduler* scheduler,
                                             RunState const& runState, Abstract::Logger* logger);

} // namespace Tessra
