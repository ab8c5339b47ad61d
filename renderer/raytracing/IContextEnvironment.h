#pragma once

#include "renderer/structs/WideRGB.h"

namespace Tessra {

class ShadeContext;

// The radiance of the frame's environment as the maps evaluated at a shading context see it. The
// direct-lighting core answers it; the contexts, which lie below that core, reach it through their
// ShadingParts (ShadingParts::environment).
class IContextEnvironment {
public:
    // The environment's radiance along the query's ray, unweighted and without a portal density.
    virtual WideRGB radianceAlong(ShadeContext const& query) const = 0;

protected:
    IContextEnvironment() = default;
    IContextEnvironment(IContextEnvironment const&) = default;
    IContextEnvironment& operator=(IContextEnvironment const&) = default;
    ~IContextEnvironment() = default;
};

} // namespace Tessra
