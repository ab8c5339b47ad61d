#pragma once

#include "renderer/settingIds/EnumDefinition.h"

#include <cstdint>

namespace Tessra {

// The lobe model of glossy reflection.
enum class BsdfLobeType : std::int32_t {
    Phong = 0,
    Ward = 1,
    Ashikhmin = 2,
    Ggx = 3,
};

// How refraction is treated.
enum class GlassMode : std::int32_t {
    Caustics = 0,
    Thin = 1,
    Hybrid = 2,
};

// How a material contributes to the alpha channel.
enum class AlphaInteraction : std::int32_t {
    Default = 0,
    Solid = 1,
    Transparent = 2,
};

// Whether a material is a shadow catcher, and how it is shaded.
enum class ShadowCatcherMode : std::uint8_t {
    Ordinary = 0,
    Final = 1,
    Composite = 2,
};

// The XML words of the enumerations.
template <>
struct EnumDefinition<BsdfLobeType> {
    static constexpr EnumDefinitionPair<BsdfLobeType> PAIRS[] = {
        {BsdfLobeType::Phong, L"Phong"},
        {BsdfLobeType::Ward, L"Ward"},
        {BsdfLobeType::Ashikhmin, L"Ashikhmin"},
        {BsdfLobeType::Ggx, L"Ggx"},
    };
};

template <>
struct EnumDefinition<GlassMode> {
    static constexpr EnumDefinitionPair<GlassMode> PAIRS[] = {
        {GlassMode::Caustics, L"Caustics"},
        {GlassMode::Thin, L"Thin"},
        {GlassMode::Hybrid, L"Hybrid"},
    };
};

template <>
struct EnumDefinition<AlphaInteraction> {
    static constexpr EnumDefinitionPair<AlphaInteraction> PAIRS[] = {
        {AlphaInteraction::Default, L"Default"},
        {AlphaInteraction::Solid, L"Solid"},
        {AlphaInteraction::Transparent, L"Transparent"},
    };
};

} // namespace Tessra
