#pragma once

#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/ExcludedNodes.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>
#include <limits>

namespace Tessra {

namespace Abstract {
class Map;
}

// The description from which createRenderElement makes one render element: the type, the instance
// name and the parameters of every type (each type reads only its own). The element made from it
// keeps no reference to it; only the map of a Texmap element is shared.
class RenderElementData : public Polymorphic {
public:
    // The depth range of a ZDepth element.
    struct ZDepth {
        float minimalT = 0.f;
        float maximalT = 100.f;
        bool clampToRange = true;
        bool useNoHitDepth = false;
        // The distance of samples that hit nothing when useNoHitDepth is on; otherwise such
        // samples lie at infinity.
        float noHitDepth = 0.f;
    };

    // The map of a Texmap element and the hits that read the constant colour instead.
    struct Map {
        SharedPtr<Abstract::Map> map;
        ExcludedNodes excluded;
        bool constantForNoHit = false;
        Rgb constantColor;
    };

    // What the colours of an Id element identify.
    enum class IdType : std::int32_t {
        PRIMITIVE = 0,
        GEOMETRY_GROUP = 1,
        INSTANCE = 2,
        MATERIAL = 3,
        SOURCE_NODE = 4,
    };

    // The shading components that a Components element sums.
    struct Components {
        // By shading component: diffuse, translucency, reflect, refract.
        bool direct[4] = {false, false, false, false};
        bool indirect[4] = {false, false, false, false};
        bool emission = false;
        bool volumetricDirect = false;
        bool volumetricIndirect = false;
    };

    // The displacement that a Velocity element shows.
    struct Velocity {
        // 0: world-space displacement; anything else: image-space displacement.
        std::int32_t screenSpace = 0;
        float scale = 1.f;
        float offset = 0.f;
    };

    String typeName;
    String name;
    bool everySample = true;
    ZDepth zDepth;
    int mapChannel = 0;
    Map map;
    IdType idType = IdType::PRIMITIVE;
    Components components;
    // Component indices into COMPONENT_NAMES.
    std::uint8_t rawComponent = 0;
    // Only the low 8 bits are used.
    std::uint32_t sourceComponent = 0;
    bool shadingNormal = true;
    float blendParameter = 1.f;
    bool divideByPasses = true;
    float multiplier = 1.f;
    Velocity velocity;
    // The sample clamp of the SqrBeauty element, in linear units.
    float sqrBeautyClamp = std::numeric_limits<float>::infinity();
};

template <>
struct EnumDefinition<RenderElementData::IdType> {
    using E = RenderElementData::IdType;
    static constexpr EnumDefinitionPair<E> PAIRS[] = {
        {E::PRIMITIVE, L"Primitive"},
        {E::GEOMETRY_GROUP, L"GeometryGroup"},
        {E::INSTANCE, L"Instance"},
        {E::MATERIAL, L"Material"},
        {E::SOURCE_NODE, L"SourceNode"},
    };
};

} // namespace Tessra
