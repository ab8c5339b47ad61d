#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// A colour adjustment of one input: child × multiplier + offset, then optionally inverted (1 − x),
// made absolute, clamped to [0, 1] and freed of the frame buffer's colour mapping, in that order.
// The alpha is the fixed alpha multiplier.
class ToneMap : public MapBase {
public:
    ToneMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The mean of evalColor, with its alpha.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The child's bump times the mean of the multiplier.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    ColorOrMap mChild;
    Rgb mOffset{0.f, 0.f, 0.f};
    Rgb mMultiplier{1.f, 1.f, 1.f};
    bool mClamp = false;
    bool mInvert = false;
    bool mAbs = false;
    bool mRemoveToneMapping = false;
    float mAlphaMultiplier = 1.f;
};

} // namespace Tessra
