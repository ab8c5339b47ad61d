#pragma once

#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// The cosine between the shading normal and a direction: the viewing ray, an axis in object
// space or an axis in world space; its absolute value, or its negation.
class FalloffMap : public MapBase {
public:
    enum class Mode : std::int32_t {
        // The direction of the ray that hit the point.
        View = 0,
        // The axis through the object's transform, normalised.
        Local = 1,
        // The axis as given; its length scales the result.
        World = 2,
    };

    // Reads the "falloff" map element; bad input throws the validator's exception.
    FalloffMap(XmlValidator& validator, XmlReaderNode const& element);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    float falloff(IShadeContext const& context) const;

    Mode mMode = static_cast<Mode>(-1);
    Dir mAxis;
    bool mAbsValue = true;
};

template <>
struct EnumDefinition<FalloffMap::Mode> {
    static constexpr EnumDefinitionPair<FalloffMap::Mode> PAIRS[] = {
        {FalloffMap::Mode::View, L"view"},
        {FalloffMap::Mode::Local, L"local"},
        {FalloffMap::Mode::World, L"world"},
    };
};

} // namespace Tessra
