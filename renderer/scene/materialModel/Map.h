#pragma once

#include "base/common/Object.h"
#include "base/string/String.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class IResourceManager;
class IShadeContext;
class TextureCache;
class XmlWriterNode;

namespace Abstract {

// A texture map: a colour, a scalar or a normal offset at a shading point. Maps are shared through
// SharedPtr by any number of inputs, materials and threads; once built they are only evaluated and
// exported. Evaluations change nothing, take no lock and allocate nothing; `cache` may be null. An
// operation that a map class does not support raises STOP.
class Map : public Polymorphic {
public:
    // The linear RGB colour at the shading point; `alpha` in [0, 1] receives the map's coverage,
    // with which the caller blends the result over its constant colour.
    virtual Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const = 0;

    // The scalar at the shading point, with `alpha` as for evalColor. A colour map returns the
    // mean of its channels.
    virtual float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const = 0;

    // The world-space offset that the material adds to the shading normal; zero for none.
    virtual Dir evalBump(IShadeContext const& context, TextureCache* cache) const = 0;

    // Writes the map into the "map" element the exporter made for it; false when the map has no
    // XML form.
    virtual bool exportMap(IResourceManager& manager, XmlWriterNode& node) const = 0;

    // The map's class name.
    virtual String name() const = 0;
};

} // namespace Abstract
} // namespace Tessra
