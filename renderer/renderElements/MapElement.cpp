/*
 * Chooses for each sample between a texture map and a constant colour: the exclusion list decides
 * for a hit, constantForNoHit for a miss, and without a map the constant is used in either case.
 */
#include "renderer/renderElements/MapElement.h"

#include "renderer/api/IResourceManager.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderElements/ElementValues.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

using namespace Detail;

// excludedSet is built from the member excluded, not from the parameter, so excluded must stay
// declared before it in the class.
MapElement::MapElement(String const& name, RenderElementData::Map const& map)
    : RenderElement(NAME, name, 0),
      map(map.map),
      excluded(map.excluded),
      constantForNoHit(map.constantForNoHit),
      constantColor(map.constantColor),
      excludedSet(excluded) {}

bool MapElement::saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const {
    manager.requestColorOrMap(ColorOrMap(map, Rgb()), false, node);
    return true;
}

Rgb MapElement::getElement(ShadeContext const& context, ShadeResult const&) {
    bool const useConstant = context.primitive ? !excludedSet.passes(context.getSourceNode()) : constantForNoHit;
    if (useConstant || !map) {
        return constantColor;
    }
    float alpha = 0.f;
    return map->evalColor(context, nullptr, alpha);
}

} // namespace Tessra
