#pragma once

#include "base/common/Flags.h"
#include "base/common/SharedPtr.h"
#include "base/io/DirectionDistribution.h"
#include "base/io/FilePath.h"
#include "renderer/api/ExcludedNodes.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/MaterialEnums.h"
#include "renderer/scene/materialModel/SharedMtlData.h"
#include "renderer/scene/materialModel/BsdfFlags.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// The description of a native material as a host fills it. Colour inputs are read as colours,
// scalar inputs through their mono value. Copies share the maps and the IES profile.
struct NativeMtlData : SharedMtlData {
    struct Reflect {
        // The frame in which the reflection anisotropy is oriented.
        enum class AnisotropyOrientationMode : std::int32_t {
            Object = 0,
            UVW = 1,
        };
    };

    // The emission of a material.
    struct Emission {
        // Emitted radiance.
        ColorOrMap color;
        // Directionality of the emission.
        float glossiness = 0.f;
        bool twosided = false;
        // IES option handed to the light built from this emission.
        bool sharpnessFake = false;
        // Translation part of the IES transform.
        AnimatedType<Pos> iesPosition{Pos(0.f, 0.f, 0.f)};
        SharedPtr<Abstract::DirectionDistribution> iesProfile;
        // The file the IES distribution came from.
        FilePath iesFile;
        // Rotation part of the IES transform.
        AnimatedType<Matrix33> iesOrientation{Matrix33::IDENTITY};
        // The scene nodes this emission lights or does not light.
        ExcludedNodes includeExclude;
        // Not sampled as a light: the material adds the emission as custom shading instead.
        bool disableSampling = false;
        // Marks the emitter as an illuminator of shadow catchers.
        bool shadowcatcherIlluminator = false;
    };

    ColorOrMap diffuse;
    ColorOrMap translucencyColor;
    // Its presence switches reflection on.
    ColorOrMap reflectColor;
    // Its presence switches refraction on.
    ColorOrMap refractColor;
    ColorOrMap translucencyLevel;
    // Volume: the colour kept after attenuationDist.
    ColorOrMap attenuationColor;
    Rgb volumeEmissionColor;
    ColorOrMap scatteringAlbedo;
    // Volume: 0 means no absorbing volume.
    float attenuationDist = 0.f;
    // Volume: 0 means no volume emission.
    float volumeEmissionDist = 0.f;
    // Volume: the phase function's mean cosine.
    float meanCosine = 0.f;
    bool sssMode = false;
    bool singleScatteringOnly = false;
    ColorOrMap refractGlossiness{Rgb(1.f)};
    ColorOrMap refractIor{Rgb(1.f)};
    GlassMode glassMode = GlassMode::Hybrid;
    ColorOrMap reflectGlossiness{Rgb(1.f)};
    // 0.5 is isotropic.
    ColorOrMap anisotropy{Rgb(0.5f)};
    // In turns: 1 is 360 degrees.
    ColorOrMap anisoRotation;
    // The index of the reflection Fresnel term.
    ColorOrMap reflectIor{Rgb(1.f)};
    BsdfLobeType bsdfType = BsdfLobeType::Ggx;
    Reflect::AnisotropyOrientationMode anisotropyOrientationMode = Reflect::AnisotropyOrientationMode::Object;
    // The mapping channel of the orientation mode UVW.
    int anisotropyOrientationMappingChannel = 0;
    Emission emission;
    // Its evalBump perturbs the shading normal.
    SharedPtr<Abstract::Map> bump;
    AlphaInteraction alphaMode = AlphaInteraction::Default;
    SharedPtr<Abstract::Map> bgOverride;
    Flags<BsdfFlags> bsdfFlags{BsdfFlags::EnergyCompensation};

    // A new native material from a copy of this description.
    SharedPtr<IMaterial> createMaterial() const;
};

template <>
struct EnumDefinition<NativeMtlData::Reflect::AnisotropyOrientationMode> {
    static constexpr EnumDefinitionPair<NativeMtlData::Reflect::AnisotropyOrientationMode> PAIRS[] = {
        {NativeMtlData::Reflect::AnisotropyOrientationMode::Object, L"Object"},
        {NativeMtlData::Reflect::AnisotropyOrientationMode::UVW, L"UVW"},
    };
};

} // namespace Tessra
