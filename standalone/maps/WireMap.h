#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/WireShader.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// The wireframe of the rendered triangles: the "edge" input near a visible edge, the "vertex"
// input near a vertex, the "base" input everywhere else.
class WireMap : public MapBase {
public:
    // Reads the "wire" map element; the inputs inherit `mapper`. Bad input throws the validator's
    // exception.
    WireMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    WireShader const& shader() const { return mShader; }

private:
    bool writeElement(MapWriter& writer) const override;

    // The input that the shader picks at the point.
    ColorOrMap const& selected(IShadeContext const& context) const;

    WireShader mShader;
    ColorOrMap mBase;
    ColorOrMap mVertex;
    ColorOrMap mEdge;
};

} // namespace Tessra
