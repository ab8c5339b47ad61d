#pragma once

#include "base/common/Object.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class ShadeContext;

namespace Abstract {

// A volume shader that a host implements; the scene owns the ones handed to it.
class VolumeShader : public Polymorphic {
public:
    // The light that the volume adds along the segment from `start` to `end` of the context's ray
    // and the segment's transmission. A shader without an effect adds nothing and lets everything
    // pass, which is what this default does.
    virtual void evaluate(ShadeContext const& context, Pos const& start, Pos const& end, WideRGB& radiance,
                          WideRGB& transmission) const {
        static_cast<void>(context);
        static_cast<void>(start);
        static_cast<void>(end);
        radiance = WideRGB(0.f);
        transmission = WideRGB(1.f);
    }
};

} // namespace Abstract

} // namespace Tessra
