#pragma once

#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/AoShader.h"
#include "renderer/shaders/TextureShader.h"
#include "renderer/settingIds/EnumDefinition.h"

// The words of the enumerated elements of map XML whose values are the core's own enumerations:
// the mapping, wrap and environment modes of "uvMap", the interpolation of a bitmap texture and the
// exclude mode of ambient occlusion. The words of a map's own enumerations sit beside its class.

namespace Tessra {

template <>
struct EnumDefinition<UvMapper::MappingMode> {
    static constexpr EnumDefinitionPair<UvMapper::MappingMode> PAIRS[] = {
        {UvMapper::MappingMode::Uvw, L"uvw"},
        {UvMapper::MappingMode::World, L"world"},
        {UvMapper::MappingMode::Local, L"local"},
        {UvMapper::MappingMode::ForceEnviro, L"forceEnviro"},
    };
};

template <>
struct EnumDefinition<UvMapper::WrapMode> {
    static constexpr EnumDefinitionPair<UvMapper::WrapMode> PAIRS[] = {
        {UvMapper::WrapMode::Clamp, L"Clamp"},
        {UvMapper::WrapMode::Repeat, L"Repeat"},
        {UvMapper::WrapMode::Mirror, L"Mirror"},
    };
};

template <>
struct EnumDefinition<UvMapper::EnviroMode> {
    static constexpr EnumDefinitionPair<UvMapper::EnviroMode> PAIRS[] = {
        {UvMapper::EnviroMode::Spherical, L"Spherical"},
        {UvMapper::EnviroMode::Screen, L"Screen"},
    };
};

template <>
struct EnumDefinition<TextureShader::InterpolationMode> {
    static constexpr EnumDefinitionPair<TextureShader::InterpolationMode> PAIRS[] = {
        {TextureShader::InterpolationMode::Bilinear, L"Bilinear"},
        {TextureShader::InterpolationMode::Bicubic, L"Bicubic"},
        {TextureShader::InterpolationMode::Nearest, L"Nearest"},
    };
};

template <>
struct EnumDefinition<AoShader::ExcludeMode> {
    static constexpr EnumDefinitionPair<AoShader::ExcludeMode> PAIRS[] = {
        {AoShader::ExcludeMode::List, L"List"},
        {AoShader::ExcludeMode::Same, L"Same"},
        {AoShader::ExcludeMode::Other, L"Other"},
    };
};

} // namespace Tessra
