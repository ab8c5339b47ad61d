/*
 * Measures the motion of the hit point over the shutter as q - p, where p is the current hit and q
 * the place that endPosition gives the same surface point at the end. getElement returns the bare
 * offset for a ray that hit nothing. Otherwise it takes the difference in world space, or between
 * the image positions of p and q when screenSpace is not 0, then applies scale and offset.
 */
#include "renderer/renderElements/VelocityElement.h"

#include "base/math/AffineTm.h"
#include "renderer/cameras/Camera.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderElements/ElementValues.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/structs/Pos.h"

#include <typeinfo>

namespace Tessra {

using namespace Detail;

namespace {

// The end of the shutter interval, kept inside it.
constexpr float SHUTTER_END = 0.999999f;

// The instance's object-to-world transform at the end of the shutter interval.
AffineTm objectToWorldAtEnd(SceneInstance const& instance) {
    // The end transform comes from objectToWorld only when worldToObject is static; a moving
    // instance is evaluated in worldToObject and then inverted.
    if (instance.worldToObject.isStatic()) {
        return instance.objectToWorld.evaluate(SHUTTER_END);
    }
    return instance.worldToObject.evaluate(SHUTTER_END).inverse();
}

// Where the hit point lies at the end of the shutter interval.
Float4 endPosition(ShadeContext const& context, Float4 const& position) {
    SceneInstance const* const instance = context.instance;
    if (!instance) {
        return position;
    }
    AffineTm const end = objectToWorldAtEnd(*instance);
    // The corners themselves move here, so the instance transform alone would miss the
    // deformation. The local coordinates of the hit weight the end corners instead. typeid matches
    // the exact class only, and primitive must not be null, which getElement has checked.
    if (context.group && typeid(*context.primitive) == typeid(AnimatedTriangle)) {
        Float4 corners[3];
        static_cast<AnimatedTriangle const&>(*context.primitive).cornersAt(*context.group, SHUTTER_END, corners);
        Pos const uvw = context.getLocalCoords();
        Float4 const objectPoint = corners[0] * Float4(uvw.x) + corners[1] * Float4(uvw.y) + corners[2] * Float4(uvw.z);
        return end.transformPoint(objectPoint);
    }
    // A rigid primitive keeps its object-space point: the hit is taken into the object by the
    // transform at time 0 and out again by the end transform. With an instance moving 10 along x,
    // a hit at x = 3 ends near x = 13.
    return end.transformPoint(instance->worldToObject.evaluate(0.f).transformPoint(position));
}

} // namespace

VelocityElement::VelocityElement(String const& name, RenderElementData::Velocity const& velocity)
    : RenderElement(NAME, name, 0), scale(velocity.scale), offset(velocity.offset), screenSpace(velocity.screenSpace) {}

Rgb VelocityElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(offset);
    }
    Pos const hit = context.getPosition();
    Float4 const p(hit.x, hit.y, hit.z, 0.f);
    Float4 const q = endPosition(context, p);
    Float4 displacement;
    if (screenSpace == 0) {
        displacement = q - p;
    } else {
        Abstract::Camera const* const camera = context.parts.camera;
        if (camera) {
            // Both projections use the same lens point, so the lens adds no difference of its own.
            Vector2 const lens(0.5f, 0.5f);
            Vector2 const to = camera->unproject(SHUTTER_END, toPos(q), lens);
            Vector2 const from = camera->unproject(0.f, toPos(p), lens);
            displacement = Float4(to.x - from.x, to.y - from.y, 0.f, 0.f);
        }
    }
    return elementValue(Float4(scale) * displacement + offset);
}

} // namespace Tessra
