#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// The red, green, blue, alpha and mono outputs rebuilt from the channels of one input, which is
// evaluated as a colour with its alpha (a constant input has alpha 1).
class ChannelMap : public MapBase {
public:
    enum class Source : std::int32_t {
        R = 0,
        G = 1,
        B = 2,
        A = 3,
        // (r + g + b) / 3.
        RgbIntensity = 4,
        One = 5,
    };

    ChannelMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
               SharedPtr<UvMapper>& mapper);

    // Red, green and blue picked by their sources; alpha by the alpha source.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The mono source's pick; alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    // The input's colour and alpha, without blending over the constant.
    Rgb evalInput(IShadeContext const& context, TextureCache* cache, float& alpha) const;

    ColorOrMap mChild;
    Source mRSource = Source::R;
    Source mGSource = Source::G;
    Source mBSource = Source::B;
    Source mAlphaSource = Source::A;
    Source mMonoSource = Source::RgbIntensity;
};

template <>
struct EnumDefinition<ChannelMap::Source> {
    static constexpr EnumDefinitionPair<ChannelMap::Source> PAIRS[] = {
        {ChannelMap::Source::R, L"R"},
        {ChannelMap::Source::G, L"G"},
        {ChannelMap::Source::B, L"B"},
        {ChannelMap::Source::A, L"A"},
        {ChannelMap::Source::RgbIntensity, L"RgbIntensity"},
        {ChannelMap::Source::One, L"One"},
    };
};

} // namespace Tessra
