/*
 * Declares a map that holds two inputs and evaluates one of them per hit. The constructor fills
 * both, and the evaluations reach them through side.
 */
#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// One input on the front side of a surface and another on its back side.
class FrontBackMap : public MapBase {
public:
    FrontBackMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                 SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    // The input for the side that was hit; the reference lives as long as the map.
    ColorOrMap const& side(IShadeContext const& context) const;

    // Both are assigned in the constructor's body, after the element has been validated.
    ColorOrMap mFront;
    ColorOrMap mBack;
};

} // namespace Tessra
