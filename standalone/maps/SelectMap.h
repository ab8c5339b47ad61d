#pragma once

#include "base/common/Array.h"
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

// One of several items per material, instance, material id or primitive: a key of the shading
// point picks item key mod count; with mixMax above 0.000001 the item is blended a pseudo-random
// amount between mixMin and mixMax (fixed per key) towards the mean of all items.
class SelectMap : public MapBase {
public:
    enum class Mode : std::int32_t {
        // A hash of the hit material's name; key 0 where no primitive was hit.
        Material = 1,
        // A hash of the hit instance's id.
        Instance = 2,
        // The hit primitive's material id.
        MaterialId = 3,
        // A hash of the hit primitive's address: stable within a render only.
        Primitive = 4,
    };

    SelectMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
              SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The chosen item's bump, never blended.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    // The key of the shading point for `mode`. A point without the instance or primitive that the
    // mode asks for has the key 0.
    static std::uint64_t computeKey(Mode mode, IShadeContext const& context);
    // The hash of the keys: 64-bit FNV-1a over each byte spread to both halves, then a xorshift.
    static std::uint64_t hashBytes(unsigned char const* bytes, std::size_t count) noexcept;
    // A fraction in [0, 1) of the key, by the mix step of a 96-bit integer hash.
    static float keyFraction(std::uint64_t key) noexcept;

private:
    bool writeElement(MapWriter& writer) const override;

    ColorOrMap const& chosen(std::uint64_t key) const noexcept;
    // The weight of the items' mean for the key.
    float meanWeight(std::uint64_t key) const noexcept;

    Mode mMode = static_cast<Mode>(0);
    Array<ColorOrMap> mItems;
    float mMixMin = 0.f;
    float mMixMax = 0.f;
};

template <>
struct EnumDefinition<SelectMap::Mode> {
    static constexpr EnumDefinitionPair<SelectMap::Mode> PAIRS[] = {
        {SelectMap::Mode::Material, L"Material"},
        {SelectMap::Mode::Instance, L"Instance"},
        {SelectMap::Mode::MaterialId, L"MaterialId"},
        {SelectMap::Mode::Primitive, L"Primitive"},
    };
};

} // namespace Tessra
