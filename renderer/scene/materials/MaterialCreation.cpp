#include "base/common/Exception.h"
#include "renderer/scene/materials/EnviroPortalMtlData.h"
#include "renderer/scene/materials/LayeredMtl.h"
#include "renderer/scene/materials/LayeredMtlData.h"
#include "renderer/scene/materials/NativeMtl.h"
#include "renderer/scene/materials/NativeMtlData.h"
#include "renderer/scene/materials/ShadowCatcherMtlData.h"
#include "renderer/scene/materials/UnsupportedMtlData.h"

namespace Tessra {

namespace {

[[noreturn]] void notAvailable(char const* const kind) {
    throw Exception(String("Cannot create a material of kind ") + String(kind) +
                    String(": this build does not contain it"));
}

} // namespace

SharedPtr<IMaterial> NativeMtlData::createMaterial() const {
    return makeSharedPtr<NativeMtl>(*this, ShadowCatcherMode::Ordinary);
}

SharedPtr<IMaterial> ShadowCatcherMtlData::createMaterial() const {
    notAvailable("ShadowCatcherMtl");
}

SharedPtr<IMaterial> EnviroPortalMtlData::createMaterial() const {
    notAvailable("PortalMtl");
}

SharedPtr<IMaterial> UnsupportedMtlData::createMaterial() const {
    notAvailable("UnsupportedMtl");
}

SharedPtr<IMaterial> LayeredMtlData::createMaterial() const {
    return makeSharedPtr<LayeredMtl>(*this);
}

} // namespace Tessra
