#pragma once

#include "renderer/shadingContext/BsdfLobeBase.h"

namespace Tessra {

// A lobe whose delta continuation is the mirror direction about its normal.
class BsdfLobe : public BsdfLobeBase {
public:
    // The mirror of wo about the lobe normal; `weight` when it lies above Ng, else zero.
    Dir sampleDelta(Dir const& ng, Dir const& wo, float u, WideRGB& w) const override;

protected:
    BsdfLobe() = default;
    BsdfLobe(BsdfLobe const&) = default;
    BsdfLobe& operator=(BsdfLobe const&) = default;
    ~BsdfLobe() = default;
};

} // namespace Tessra
