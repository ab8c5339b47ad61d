#pragma once

#include "base/common/StaticArray.h"
#include "base/string/String.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/structs/RayType.h"

namespace Tessra {

// A map that answers each ray type with its own input: the base input for every ray type until
// an override replaces the input of one type. A material's background override is one of these.
class RaySwitcherMap : public Abstract::Map {
public:
    // The names of the four slots by ray type: "base", "reflect", "refract", "direct".
    static StaticArray<String, RAY_TYPE_COUNT> const SLOT_NAMES;

    // Every slot becomes a copy of `base` (its map shared); no slot is overridden.
    explicit RaySwitcherMap(ColorOrMap const& base);

    // The slot of `type` becomes a copy of `input`; the other slots keep what they hold.
    void addOverride(ColorOrMap const& input, RayType type);

    // The slot of the context's ray type: its map's colour and alpha, or its constant with alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // As evalColor, with the map's scalar or the constant's mono value.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The slot map's offset; zero for a slot without a map.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;
    String name() const override;

    // The input for each ray type, indexed by the RayType value.
    StaticArray<ColorOrMap, RAY_TYPE_COUNT> slots;
    // True where addOverride set the slot.
    StaticArray<bool, RAY_TYPE_COUNT> overridden{};

private:
    // The slot of the context's ray type; a value outside the four ray types reads the base slot.
    ColorOrMap const& slotFor(IShadeContext const& context) const noexcept;
};

} // namespace Tessra
