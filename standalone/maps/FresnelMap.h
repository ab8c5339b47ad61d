#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/FresnelShader.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// The Fresnel reflectance of a dielectric of index "ior" for the cosine that the input's mono
// value gives, clamped to [0, 1]; grey, alpha 1.
class FresnelMap : public MapBase {
public:
    FresnelMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
               SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // Zero.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    float reflectance(IShadeContext const& context, TextureCache* cache) const;

    ColorOrMap mChild;
    FresnelShader mShader;
};

} // namespace Tessra
