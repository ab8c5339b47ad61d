/*
 * Defines how the native and the layered description become materials; each passes itself to the
 * material's constructor, and the layered one can throw its Exception.
 */
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/LayeredMtlData.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/scene/materialModel/NativeMtlData.h"

namespace Tessra {

SharedPtr<IMaterial> NativeMtlData::createMaterial() const {
    return makeSharedPtr<NativeMtl>(*this, ShadowCatcherMode::Ordinary);
}

SharedPtr<IMaterial> LayeredMtlData::createMaterial() const {
    return makeSharedPtr<LayeredMtl>(*this);
}

} // namespace Tessra
