#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/SharedPtr.h"
#include "renderer/scene/geometry/primitives/TransformedPrimitive.h"
#include "renderer/lights/LightParts.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class GeometryGroup;
class SceneInstance;

namespace Abstract {
class DirectionDistribution;
class Light;
class Primitive;
} // namespace Abstract

// The emission extras of a material that the factory hands to the light it builds.
struct ExtraParams {
    // The IES profile, or null.
    SharedPtr<Abstract::DirectionDistribution> ies;
    // The rotation part of the IES transform over the shutter interval.
    AnimatedType<Matrix33> iesFrame{Matrix33::IDENTITY};
    // The power-cosine exponent, 9999 g^10 for the glossiness g.
    float exponent = 0.f;
    // The point from which the IES profile emits.
    AnimatedType<Pos> iesCenter{Pos(0.f, 0.f, 0.f)};
    // Emission directions are measured from iesCenter instead of from the emitting point.
    bool sharpnessFake = false;
    bool twoSided = false;
};

// Turns the emissive primitives of a frame into lights. Made once per frame by the direct-lighting
// core, on the thread that prepares the frame.
class LightFactory {
public:
    // Reads the area-light method from the settings; the textured lights it makes read `parts`,
    // which outlive them.
    explicit LightFactory(TexturedLightParts const& parts);

    // A new light for the primitive of the group placed by the instance, owned by the caller; null
    // when the primitive's base material emits nothing or is not sampled as a light. A primitive
    // kind that cannot carry the emission raises the STOP exception.
    Abstract::Light* createLightNew(Abstract::Primitive* primitive, GeometryGroup const* group,
                                    SceneInstance* instance) const;

    // The light class for the world-space copy, the emission map and the method, with the profile S.
    template <typename S>
    static Abstract::Light* switchLightType(S const& profile, AutoPtr<Abstract::TransformedPrimitive>& transformed,
                                            Abstract::Primitive* primitive, GeometryGroup const& group,
                                            SceneInstance& instance, TexturedLightParts const& parts,
                                            ExtraParams const& extras, WideRGB const& emission, bool untextured,
                                            AreaLightsMethod method);

    TexturedLightParts parts;
    AreaLightsMethod areaMethod;
};

} // namespace Tessra
