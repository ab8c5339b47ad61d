#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/SharedMtlData.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/settingIds/EnumDefinition.h"

#include <cstdint>

namespace Tessra {

// The description of a shadow catcher; the host fills every field.
struct ShadowCatcherMtlData : SharedMtlData {
    enum class ShadingMode : std::uint8_t {
        Final = 1,
        Composite = 2,
        FinalNoAlpha = 3,
    };

    // How the self-illumination is projected onto the catcher.
    enum class ProjectMode : std::int32_t {
        Backplate = 0,
        Environment = 1,
        None = 2,
    };

    ShadingMode shadingMode = ShadingMode::Final;
    ProjectMode projectionMode = ProjectMode::Backplate;
    // Also project the reflection maps.
    bool projectAllMaps = false;
    // The backplate or environment seen on the catcher.
    ColorOrMap selfIllumination;
    // Strength of the shadows: the diffuse reflectance is the self-illumination divided by it.
    float shadowAmount = 0.f;
    ColorOrMap reflectColor;
    ColorOrMap reflectIor;
    ColorOrMap reflectGlossiness;
    SharedPtr<Abstract::Map> bump;
    // Shown outside the image when offscreenOverride is set.
    ColorOrMap offscreenColor;
    bool offscreenOverride = false;

    SharedPtr<IMaterial> createMaterial() const;
};

template <>
struct EnumDefinition<ShadowCatcherMtlData::ShadingMode> {
    static constexpr EnumDefinitionPair<ShadowCatcherMtlData::ShadingMode> PAIRS[] = {
        {ShadowCatcherMtlData::ShadingMode::Final, L"Final"},
        {ShadowCatcherMtlData::ShadingMode::Composite, L"Composite"},
        {ShadowCatcherMtlData::ShadingMode::FinalNoAlpha, L"FinalNoAlpha"},
    };
};

template <>
struct EnumDefinition<ShadowCatcherMtlData::ProjectMode> {
    static constexpr EnumDefinitionPair<ShadowCatcherMtlData::ProjectMode> PAIRS[] = {
        {ShadowCatcherMtlData::ProjectMode::Backplate, L"Backplate"},
        {ShadowCatcherMtlData::ProjectMode::Environment, L"Environment"},
        {ShadowCatcherMtlData::ProjectMode::None, L"None"},
    };
};

} // namespace Tessra
