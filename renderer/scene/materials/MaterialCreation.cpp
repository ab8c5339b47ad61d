/*
 * Builds the concrete material for each kind of description, passing the whole description to its
 * constructor; native materials made here start as ShadowCatcherMode::Ordinary.
 */
#include "renderer/scene/materials/LayeredMtl.h"
#include "renderer/scene/materials/LayeredMtlData.h"
#include "renderer/scene/materials/NativeMtl.h"
#include "renderer/scene/materialModel/NativeMtlData.h"

namespace Tessra {

SharedPtr<IMaterial> NativeMtlData::createMaterial() const {
    return makeSharedPtr<NativeMtl>(*this, ShadowCatcherMode::Ordinary);
}

SharedPtr<IMaterial> LayeredMtlData::createMaterial() const {
    return makeSharedPtr<LayeredMtl>(*this);
}

} // namespace Tessra
