#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/AoShader.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class NodeNaming;
class XmlReaderNode;
class XmlValidator;

// Ambient occlusion as a grey map: the occlusion within the maximum distance, scaled at each
// point by the mono value of an optional map; 0 where the point is not on a surface.
class AoMap : public MapBase {
public:
    // Reads the "ao" map element; `mapper` is handed on to "mappedDistance" and node names of the
    // include/exclude list get their ids from `naming`. Bad input throws the validator's exception.
    AoMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper,
          NodeNaming& naming);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    AoShader const& shader() const { return mShader; }
    float maxDistance() const { return mMaxDistance; }
    SharedPtr<Abstract::Map> const& mappedDistance() const { return mMappedDistance; }

private:
    bool writeElement(MapWriter& writer) const override;

    float occlusion(IShadeContext const& context, TextureCache* cache) const;

    AoShader mShader;
    // Its mono value scales the distance; empty for none.
    SharedPtr<Abstract::Map> mMappedDistance;
    float mMaxDistance;
};

} // namespace Tessra
