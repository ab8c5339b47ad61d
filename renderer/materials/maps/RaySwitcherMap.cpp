/*
 * Answers each evaluation from one of several inputs, picked by the ray type of the shading
 * context. Construction fills every slot, so a lookup needs no test for a missing input. An
 * override replaces one slot and marks it; the marks play no part in evaluation and only tell the
 * export which slots to write.
 */
#include "renderer/materials/maps/RaySwitcherMap.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/shadingContext/IShadeContext.h"

namespace Tessra {

StaticArray<String, RAY_TYPE_COUNT> const RaySwitcherMap::SLOT_NAMES{
    String("base"), String("reflect"), String("refract"), String("direct")};

RaySwitcherMap::RaySwitcherMap(ColorOrMap const& base) {
    for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
        slots[type] = base;
        overridden[type] = false;
    }
}

void RaySwitcherMap::addOverride(ColorOrMap const& input, RayType const type) {
    int const index = int(type);
    // The test precedes both writes, so a refused type leaves the slots and marks unchanged.
    if (index < 0 || index >= RAY_TYPE_COUNT) {
        throw Exception(String("A ray-switcher map has no slot for ray type ") + toStr(index));
    }
    slots[index] = input;
    overridden[index] = true;
}

ColorOrMap const& RaySwitcherMap::slotFor(IShadeContext const& context) const noexcept {
    int const index = int(context.getRayType());
    // An unknown ray type falls back to the base slot here, whereas addOverride throws for one;
    // this function is noexcept and runs on each evaluation.
    return slots[index >= 0 && index < RAY_TYPE_COUNT ? index : int(RayType::BASE)];
}

Rgb RaySwitcherMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    ColorOrMap const& slot = slotFor(context);
    if (slot.map) {
        return slot.map->evalColor(context, cache, alpha);
    }
    // No map runs for a constant slot, so alpha has to be written here.
    alpha = 1.f;
    return slot.color;
}

float RaySwitcherMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    ColorOrMap const& slot = slotFor(context);
    if (slot.map) {
        return slot.map->evalMono(context, cache, alpha);
    }
    alpha = 1.f;
    return slot.mono;
}

Dir RaySwitcherMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    return slotFor(context).evalBump(context, cache);
}

bool RaySwitcherMap::exportMap(IResourceManager& manager, XmlWriterNode& node) const {
    node.addAttribute("class", "RaySwitcher");
    for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
        // The base is written even without an override. With only a refract override the node gets
        // two children, "base" and "refract".
        if (type == int(RayType::BASE) || overridden[type]) {
            manager.requestColorOrMap(slots[type], false, node.addChild(SLOT_NAMES[type], String()));
        }
    }
    return true;
}

String RaySwitcherMap::name() const {
    return "RaySwitcherMap";
}

} // namespace Tessra
