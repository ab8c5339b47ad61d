#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// A grey ramp over the mapped coordinates: along u, along v, or the distance from the centre of
// the UV square; never clamped.
class GradientMap : public MapBase {
public:
    enum class Mode : std::int32_t {
        U = 0,
        V = 1,
        Radial = 2,
    };

    // Reads the "gradient" map element; `mapper` gives the coordinates (a default mapping when
    // empty). Bad input throws the validator's exception.
    GradientMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    Mode mMode = static_cast<Mode>(-1);
};

template <>
struct EnumDefinition<GradientMap::Mode> {
    static constexpr EnumDefinitionPair<GradientMap::Mode> PAIRS[] = {
        {GradientMap::Mode::U, L"u"},
        {GradientMap::Mode::V, L"v"},
        {GradientMap::Mode::Radial, L"radial"},
    };
};

} // namespace Tessra
