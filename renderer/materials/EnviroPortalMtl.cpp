/*
 * Builds an environment portal as a native material with zero opacity that carries the portal flag
 * and does not count as a surface.
 */
#include "renderer/materials/EnviroPortalMtlData.h"

#include "renderer/materials/NativeMtl.h"

namespace Tessra {

SharedPtr<IMaterial> EnviroPortalMtlData::createMaterial() const {
    NativeMtlData d;
    d.name = "PortalMtl";
    d.countsAsSurface = false;
    d.portal = true;
    d.opacity.setColor(Rgb(0.f, 0.f, 0.f));
    return makeSharedPtr<NativeMtl>(d, ShadowCatcherMode::Ordinary);
}

} // namespace Tessra
