#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// A tangent-space normal map: the child's colour, moved from [0, 1] to [-1, 1], turned into a bump
// through the tangent frame of the mapping channel. As a colour it shows its child.
class NormalMap : public MapBase {
public:
    // Reads the "normal" map element; the child inherits `mapper` (a default mapping when empty),
    // whose channel the map keeps. Bad input throws the validator's exception.
    NormalMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
              SharedPtr<UvMapper>& mapper);

    // The child's colour and alpha; a constant child gives its constant with alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The child's mono value and alpha; a constant child gives its constant mono with alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // Zero for a constant child.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    SharedPtr<Abstract::Map> mChild;
    // The child's constant, shown when the child has no map.
    Rgb mConstant;
    float mConstantMono = 0.f;
    std::int32_t mMapChannel = 0;
};

} // namespace Tessra
