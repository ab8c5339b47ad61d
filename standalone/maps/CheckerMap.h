#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// A three-dimensional black-and-white checker over the mapped coordinates, 1 / (2 size) wide
// along each axis.
class CheckerMap : public MapBase {
public:
    // Reads the "checker" map element; `mapper` gives the coordinates (a default mapping when
    // empty). Bad input throws the validator's exception.
    CheckerMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    float checker(IShadeContext const& context) const;

    // Black-and-white pairs per unit of each coordinate.
    float mSize;
};

} // namespace Tessra
