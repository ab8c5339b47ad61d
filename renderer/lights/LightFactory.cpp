/*
 * Builds the area light for an emissive primitive. createLightNew reads the base material, turns
 * down what should not be sampled, asks the primitive for a transformed copy and chooses one of
 * three emission profiles. switchLightType then picks the light class from the copy's exact type,
 * from whether the emission colour has a map and from the configured area method. The finished
 * light gets its exclusion list, flag byte, instance and material last, so it is not ready for use
 * before createLightNew returns.
 */
#include "renderer/lights/LightFactory.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/geometry/primitives/TransformedSphere.h"
#include "renderer/scene/geometry/primitives/TransformedTriangle.h"
#include "renderer/lights/EmissionExponent.h"
#include "renderer/lights/SphereLightProjection.h"
#include "renderer/lights/TexturedTriangleLight.h"
#include "renderer/lights/TriangleLightProjectionBidir.h"
#include "renderer/scene/materialModel/Material.h"

#include <cmath>
#include <typeinfo>

namespace Tessra {

namespace {

// Below this exponent the emission is diffuse (a glossiness below about 0.1259).
constexpr float MIN_EXPONENT = 1e-5f;

// An emission map on a primitive that is not a triangle: a scene can ask for it, so the message names
// the material and says what lights through a map.
[[noreturn]] void refuseTexturedKind(Abstract::Material const& material) {
    String const named = material.name().isEmpty() ? String("A material without a name")
                                                   : "The material '" + material.name() + "'";
    throw Exception(named + " maps its emission colour on a sphere, and only triangles emit through a map: give the "
                            "sphere an emission colour without a map, or make it a mesh");
}

// A primitive kind that no light class handles.
[[noreturn]] void stopUntexturedKind() {
    throw Exception(String(StopText::LIGHT_PRIMITIVE));
}

template <typename L, typename S>
Abstract::Light* makeUniformFamily(Abstract::TransformedPrimitive const* transformed, S const& profile,
                                   WideRGB const& emission, ExtraParams const& extras) {
    return new L(transformed, profile, emission, extras.iesCenter, extras.sharpnessFake);
}

// Chooses between the area methods for triangles of either kind; the emission is constant here,
// since mapped colours leave switchLightType earlier.
template <typename P, typename S>
Abstract::Light* makeTriangleLight(Abstract::TransformedPrimitive const* transformed, S const& profile,
                                   WideRGB const& emission, ExtraParams const& extras, AreaLightsMethod const method) {
    switch (method) {
    case AreaLightsMethod::Simple:
        return makeUniformFamily<PrimitiveLightUniform<P, S>>(transformed, profile, emission, extras);
    case AreaLightsMethod::ReprojectBidir:
        // The bidirectional class is taken only without sharpnessFake; with it, the plain
        // projection class is used even though ReprojectBidir is configured.
        if (!extras.sharpnessFake) {
            return makeUniformFamily<TriangleLightProjectionBidir<P, S>>(transformed, profile, emission, extras);
        }
        return makeUniformFamily<TriangleLightProjection<P, S>>(transformed, profile, emission, extras);
    case AreaLightsMethod::Reproject:
    default:
        return makeUniformFamily<TriangleLightProjection<P, S>>(transformed, profile, emission, extras);
    }
}

} // namespace

LightFactory::LightFactory(TexturedLightParts const& parts)
    : parts(parts), areaMethod(parts.settings.value<SettingId::LightsAreaMethod>()) {}

// The profile type S is fixed at compile time and the primitive type is found at run time, so each
// supported pair becomes a light class of its own. The result is a new light or an exception,
// never null, which createLightNew relies on when it writes to the light.
template <typename S>
Abstract::Light* LightFactory::switchLightType(S const& profile, AutoPtr<Abstract::TransformedPrimitive>& transformed,
                                               Abstract::Primitive* const primitive, GeometryGroup const& group,
                                               SceneInstance& instance, TexturedLightParts const& parts,
                                               ExtraParams const& extras, WideRGB const& emission,
                                               bool const untextured, AreaLightsMethod const method) {
    Abstract::TransformedPrimitive const* const copy = transformed.get();
    // typeid on a dereferenced null pointer throws, so a missing copy is given the type void,
    // which matches no branch and ends in one of the two exceptions. The comparisons are exact: a
    // class derived from a handled one matches none of them unless it gets its own branch.
    std::type_info const& kind = copy ? typeid(*copy) : typeid(void);
    // With a map the configured area method plays no part, and the constant emission is not passed
    // on: the light gets the primitive, group, instance and parts instead.
    if (!untextured) {
        if (kind == typeid(TransformedTriangle)) {
            return new TexturedTriangleLight<TransformedTriangle, S>(copy, primitive, profile, group, instance, parts,
                                                                     extras.iesCenter, extras.sharpnessFake);
        }
        if (kind == typeid(TransformedAnimatedTriangle)) {
            return new TexturedTriangleLight<TransformedAnimatedTriangle, S>(
                copy, primitive, profile, group, instance, parts, extras.iesCenter, extras.sharpnessFake);
        }
        refuseTexturedKind(*instance.getMaterial(primitive->getMaterialId(), RayType::BASE));
    }
    if (kind == typeid(TransformedSphere)) {
        if (method == AreaLightsMethod::Simple) {
            return makeUniformFamily<PrimitiveLightUniform<TransformedSphere, S>>(copy, profile, emission, extras);
        }
        return makeUniformFamily<SphereLightProjection<S>>(copy, profile, emission, extras);
    }
    if (kind == typeid(TransformedTriangle)) {
        return makeTriangleLight<TransformedTriangle>(copy, profile, emission, extras, method);
    }
    if (kind == typeid(TransformedAnimatedTriangle)) {
        return makeTriangleLight<TransformedAnimatedTriangle>(copy, profile, emission, extras, method);
    }
    stopUntexturedKind();
}

// The template's body is in this source file, so other files can link only against the
// instantiations given here; a further profile type used elsewhere needs its own entry.
template Abstract::Light* LightFactory::switchLightType<CosineDirSampler>(
    CosineDirSampler const&, AutoPtr<Abstract::TransformedPrimitive>&, Abstract::Primitive*, GeometryGroup const&,
    SceneInstance&, TexturedLightParts const&, ExtraParams const&, WideRGB const&, bool, AreaLightsMethod);
template Abstract::Light* LightFactory::switchLightType<PowerCosSampler>(
    PowerCosSampler const&, AutoPtr<Abstract::TransformedPrimitive>&, Abstract::Primitive*, GeometryGroup const&,
    SceneInstance&, TexturedLightParts const&, ExtraParams const&, WideRGB const&, bool, AreaLightsMethod);
template Abstract::Light* LightFactory::switchLightType<GonioSampler>(
    GonioSampler const&, AutoPtr<Abstract::TransformedPrimitive>&, Abstract::Primitive*, GeometryGroup const&,
    SceneInstance&, TexturedLightParts const&, ExtraParams const&, WideRGB const&, bool, AreaLightsMethod);

// Returns null for a primitive without a base material, with sampling switched off or with a
// negligible constant emission. The primitive, group and instance must not be null, because they
// are dereferenced directly.
Abstract::Light* LightFactory::createLightNew(Abstract::Primitive* const primitive, GeometryGroup const* const group,
                                              SceneInstance* const instance) const {
    std::int32_t const materialId = primitive->getMaterialId();
    Abstract::Material* const base = instance->getMaterial(materialId, RayType::BASE);
    if (!base) {
        return nullptr;
    }
    NativeMtlData::Emission const& emitting = base->emission;
    bool const untextured = !emitting.color.map;
    // The brightness threshold applies to constant colours only: a mono of 5e-7 gives no light,
    // whereas a mapped colour goes on whatever its mono value is.
    if (emitting.disableSampling || (untextured && emitting.color.mono < 1e-6f)) {
        return nullptr;
    }
    // Made only after the early returns, so that a rejected primitive costs no copy.
    AutoPtr<Abstract::TransformedPrimitive> transformed = primitive->createTransformedCopy(*group, *instance);

    ExtraParams extras;
    extras.ies = emitting.iesProfile;
    extras.iesFrame = emitting.iesOrientation;
    extras.iesCenter = emitting.iesPosition;
    extras.sharpnessFake = emitting.sharpnessFake;
    extras.twoSided = emitting.twosided;
    extras.exponent = glossinessExponent(emitting.glossiness);
    WideRGB const& emission = emitting.color.wideColor;

    Abstract::Light* light;
    // An IES profile takes precedence, and the glossiness exponent then has no effect on the
    // choice. The profile is tabulated anew for each light.
    if (extras.ies) {
        GonioSampler const profile(*extras.ies, extras.iesFrame, extras.twoSided);
        light = switchLightType(profile, transformed, primitive, *group, *instance, parts, extras, emission, untextured,
                                areaMethod);
    } else if (extras.exponent < MIN_EXPONENT) {
        CosineDirSampler const profile{extras.twoSided};
        light = switchLightType(profile, transformed, primitive, *group, *instance, parts, extras, emission, untextured,
                                areaMethod);
    } else {
        PowerCosSampler const profile{extras.twoSided, extras.exponent};
        light = switchLightType(profile, transformed, primitive, *group, *instance, parts, extras, emission, untextured,
                                areaMethod);
    }

    light->excludedList = ExcludedList(emitting.includeExclude);
    std::uint8_t flags = 0;
    // The comparison is by pointer, so a null or different material for reflected rays sets the
    // flag, even if its emission is the same.
    if (instance->getMaterial(materialId, RayType::REFLECT) != base) {
        flags |= LIGHT_NOT_IN_REFLECTIONS;
    }
    if (instance->getMaterial(materialId, RayType::REFRACT) != base) {
        flags |= LIGHT_NOT_IN_REFRACTIONS;
    }
    if (emitting.shadowcatcherIlluminator) {
        flags |= LIGHT_SHADOWCATCHER_ILLUMINATOR;
    }
    light->sampleFlags = flags;
    light->instance = instance;
    light->material = base;
    return light;
}

} // namespace Tessra
