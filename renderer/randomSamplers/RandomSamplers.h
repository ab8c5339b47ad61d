#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

struct FrameView;

namespace Abstract {
class RandomSampler;
}

// The frame's random sampler, of the kind "system.randomSampler" names (RandomType); any other
// value is refused with the STOP exception.
AutoPtr<Abstract::RandomSampler> makeRandomSampler(FrameView* frame);

} // namespace Tessra
