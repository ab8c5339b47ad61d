#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/CellularNoise.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// Procedural grey noise over the mapped coordinates: octaves of gradient noise, or the core's
// cellular noise.
class NoiseMap : public MapBase {
public:
    enum class Type : std::int32_t {
        Perlin = 0,
        Cellular = 1,
    };

    // Reads the "noise" map element; `mapper` gives the coordinates (a default mapping when
    // empty). Bad input throws the validator's exception.
    NoiseMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    // The noise value at the point, not clamped: 0.5 plus half the weighted sum of the octaves for
    // Perlin noise, the cellular shader's value for cellular noise.
    float evalNoise(IShadeContext const& context) const;

private:
    bool writeElement(MapWriter& writer) const override;

    CellularShader mCellular;
    // Feature size: Perlin noise divides the coordinates by it, cellular noise multiplies by it.
    float mSize;
    // Number of Perlin octaves, the fraction weighting one more.
    float mLevels = 1.f;
    // Read and kept; nothing uses it.
    float mPhase = 0.f;
    Type mType = static_cast<Type>(-1);
};

template <>
struct EnumDefinition<NoiseMap::Type> {
    static constexpr EnumDefinitionPair<NoiseMap::Type> PAIRS[] = {
        {NoiseMap::Type::Perlin, L"perlin"},
        {NoiseMap::Type::Cellular, L"cellular"},
    };
};

} // namespace Tessra
