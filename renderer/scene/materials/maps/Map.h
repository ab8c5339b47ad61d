#pragma once

#include "base/common/Object.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class IShadeContext;
class TextureCache;

namespace Abstract {

// A texture map evaluated at a shading point. Evaluations accept any IShadeContext and may run on
// several threads at once.
class Map : public Polymorphic {
public:
    // The linear RGB colour at the shading point; writes the map's alpha.
    virtual Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const = 0;

    // The scalar value at the shading point; writes the map's alpha.
    virtual float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const = 0;
};

} // namespace Abstract
} // namespace Tessra
