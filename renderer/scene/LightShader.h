#pragma once

#include "base/common/Object.h"
#include "renderer/api/ExcludedNodes.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class ShadeContext;

namespace Abstract {

// A light shader that a host implements; the scene owns the ones handed to it.
class LightShader : public Polymorphic {
public:
    // The light the shader gives the context's point, per shading component (diffuse,
    // translucency, reflect, refract), and the blend colour: the share of that light counted as
    // lighting; the rest counts as shadow. A shader without an effect gives black, as this default.
    virtual void shade(ShadeContext const& context, WideRGB (&light)[4], WideRGB& blend) const {
        static_cast<void>(context);
        for (WideRGB& component : light) {
            component = WideRGB(0.f);
        }
        blend = WideRGB(0.f);
    }

    // The scene nodes the shader applies to or leaves out.
    ExcludedNodes excludedNodes;
};

} // namespace Abstract
} // namespace Tessra
