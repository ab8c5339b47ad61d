#pragma once

#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/common/StaticArray.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/AnimatedVecI3.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/Ray.h"

#include <cstdint>
#include <limits>

// The descriptions of primitives that a host hands to a geometry group. The group copies or reads
// them and never keeps a reference to the host's object.
namespace Tessra {

namespace Abstract {

class PrimitiveData : public Polymorphic {
public:
    // The host's identifier, returned by the shading context's getPrimitiveId.
    std::int64_t primitiveId = -1;
    // Index into the instance's material sets.
    std::int32_t materialId = -1;
};

// A scalar field of a host, evaluated at points of a fractal volume's box; values lie in [0, 1].
class ScalarField : public Polymorphic {
public:
    virtual float evaluate(Pos const& point) const = 0;
};

} // namespace Abstract

// The values of `DisplacedTriangleData::displacementMode`: how the map moves a vertex.
namespace DisplacementMode {
// The map's mono value, between the minimum and maximum displacement, along the vertex direction.
inline constexpr std::uint8_t SCALAR = 0;
// The map's colour as a vector in the tangent space of the triangle's UV tangents.
inline constexpr std::uint8_t TANGENT_VECTOR = 1;
// The map's colour as a vector in the group's space.
inline constexpr std::uint8_t GROUP_VECTOR = 2;
} // namespace DisplacementMode

// One triangle of a group, by indices into the group's arrays.
class TriangleData : public Abstract::PrimitiveData {
public:
    // Corner positions in the group's vertices, static or one triplet per time sample.
    AnimatedVecI3<Pos> vertexIndices;
    // Corner shading normals in the group's normals, static or one triplet per time sample.
    AnimatedVecI3<Dir> normalIndices;
    // Per corner, the position in the group's map-coordinate indices of the corner's channel-0
    // entry (channel c adds c).
    StaticArray<std::int32_t, 3> mapIndexBase{};
    // Flag k belongs to the edge opposite corner k.
    StaticArray<bool, 3> edgeFlags{true, true, true};
};

// A triangle that the displacement pass subdivides and displaces before each frame.
class DisplacedTriangleData : public TriangleData {
public:
    SharedPtr<Abstract::Map> displacementMap;
    float minDisplacement = 0.f;
    float maxDisplacement = 0.f;
    // The displaced surface is cut where the map value falls below this level.
    float waterLevel = -std::numeric_limits<float>::infinity();
    bool detectFlatMap = false;
    bool weldVertices = true;
    bool signedVectorMap = true;
    // One of DisplacementMode.
    std::uint8_t displacementMode = DisplacementMode::SCALAR;
    std::int32_t tangentChannel = -1;
    std::int32_t smoothingGroups = 0;
    StaticArray<std::int32_t, 3> tangentIndex{};
};

// The unit sphere at the group's origin; the instance transform places and sizes it.
class SphereData : public Abstract::PrimitiveData {};

// A fractal volume in the box [-1.1, 1.1]^3 of the group's space.
class VolumeFractalData : public Abstract::PrimitiveData {
public:
    enum class Type : std::int32_t {
        MANDELBULB = 0,
        MANDELBOX = 1,
        TEXMAP = 2,
    };

    Type type = Type::MANDELBULB;
    std::int32_t iterations = 10;
    std::int32_t powFactor = 8;
    // Mandelbox minimum radius, scale and fold factor.
    float r = 0.5f;
    float s = 2.0f;
    float f = 1.0f;
    // The field of the Texmap type; owned by the host, which keeps it alive for the render.
    Abstract::ScalarField const* texmap = nullptr;
    std::int32_t rayMarchingSteps = 400;
    float gradientScale = 0.25f;
    std::int32_t refineSteps = 5;
    float stepGrowth = 10.0f;

    // The fractal's ray query without a scene (near limit 0, no far limit, no bias): the hit's
    // position with the distance in lane 3 and its normal with localU in lane 3, or nothing.
    Optional<StaticArray<Float4, 2>> intersect(float time, Ray const& ray) const;
};

// The names of the fractal kinds in scene files.
template <>
struct EnumDefinition<VolumeFractalData::Type> {
    static constexpr EnumDefinitionPair<VolumeFractalData::Type> PAIRS[] = {
        {VolumeFractalData::Type::MANDELBULB, L"Mandelbulb"},
        {VolumeFractalData::Type::MANDELBOX, L"Mandelbox"},
        {VolumeFractalData::Type::TEXMAP, L"Texmap"},
    };
};

} // namespace Tessra
