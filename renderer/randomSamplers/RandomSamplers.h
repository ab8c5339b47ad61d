#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

class Scheduler;

namespace Abstract {
class RandomSampler;
class Settings;
} // namespace Abstract

// The frame's random sampler, of the kind "system.randomSampler" names (RandomType); any other
// value is refused with the STOP exception. `scheduler` (null for a frame without the core's workers)
// gives the shared sampler its worker copies.
AutoPtr<Abstract::RandomSampler> makeRandomSampler(Abstract::Settings const& settings, Scheduler* scheduler);

} // namespace Tessra
