/*
 * Tests for a primitive before looking at the material, so a surface point that has both is never
 * classed as a medium point.
 */
#include "renderer/directLighting/ShadingPointType.h"

#include "base/common/Exception.h"
#include "renderer/raytracing/ShadeContext.h"

namespace Tessra {

ShadingPtType shadingPtTypeOf(ShadeContext const& context) {
    if (context.primitive) {
        return anyPositive(context.bsdf.translucency) || anyPositive(context.bsdf.refract) ? BothSides : FrontSide;
    }
    if (context.material) {
        return AllDirections;
    }
    STOP;
}

} // namespace Tessra
