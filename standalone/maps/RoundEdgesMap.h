#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/RoundEdgesShader.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// A bump that makes sharp edges look rounded within a radius: the maximum radius, scaled at each
// point by the mono value of an optional map.
class RoundEdgesMap : public MapBase {
public:
    // Reads the "roundEdges" map element; `mapper` is handed on to "mappedRadius". Bad input
    // throws the validator's exception.
    RoundEdgesMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                  SharedPtr<UvMapper>& mapper);

    // Black, alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // 0, alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    RoundEdgesShader const& shader() const { return mShader; }
    float maxRadius() const { return mMaxRadius; }
    SharedPtr<Abstract::Map> const& mappedRadius() const { return mMappedRadius; }

private:
    bool writeElement(MapWriter& writer) const override;

    RoundEdgesShader mShader;
    // Its mono value scales the radius; empty for none.
    SharedPtr<Abstract::Map> mMappedRadius;
    float mMaxRadius;
};

} // namespace Tessra
