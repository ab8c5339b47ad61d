/*
 * Completes a hit that has an instance and a primitive, so that shading can use it. The primitive
 * first fills in the hit in object space, then position and normals move to world space and turn
 * towards the incoming ray. Only after that may the material perturb the shading normal, which is
 * then limited against the geometry normal and the view direction. Opacity is evaluated last, on
 * the finished hit, and its complement is stored as the context's transparency.
 */
#include "renderer/raytracing/RaytracingCore.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/ShadingNormalCorrection.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Material.h"

namespace Tessra {

namespace {

// The transpose of the linear part of W times n, normalised (exact square root and division):
// object-space normals to world space.
Dir normalTransform(AffineTm const& w, Float4 const& n) noexcept {
    // Clears the fourth lane, so that whatever the matrix rows carry there does not reach the
    // returned direction.
    __m128 const mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    __m128 v = _mm_mul_ps(w[0], _mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0)));
    v = _mm_add_ps(v, _mm_mul_ps(w[1], _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1))));
    v = _mm_add_ps(v, _mm_mul_ps(w[2], _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2))));
    v = _mm_and_ps(v, mask);
    __m128 const length = _mm_sqrt_ps(_mm_dp_ps(v, v, 0x7f));
    return toDir(Float4(_mm_div_ps(v, length)));
}

} // namespace

void RaytracingCore::finalize(ShadeContext& context) const {
    SceneInstance const& instance = *context.instance;
    Abstract::Primitive const& primitive = *context.primitive;
    context.material = instance.getMaterial(primitive.materialId, context.rayType);
    primitive.finalize(context.time, *context.group, context.hit);

    HitGeometry& hit = context.hit;
    AffineTm worldToObject;
    AffineTm objectToWorld;
    if (instance.worldToObject.isStatic()) {
        worldToObject = instance.worldToObject.staticValue();
        objectToWorld = instance.objectToWorld.staticValue();
    } else {
        worldToObject = instance.worldToObject.evaluate(context.time);
        // Inverting the evaluated transform keeps the pair exact inverses of each other at this
        // time.
        objectToWorld = worldToObject.inverse();
    }
    hit.setPositionXyz(objectToWorld.transformPoint(hit.positionWord()));
    // Normals need the transposed inverse to stay perpendicular under uneven scaling. With objects
    // stretched by 2 along x, (1, 1, 0) becomes (0.5, 1, 0) before normalisation.
    Dir shadingNormal = normalTransform(worldToObject, hit.shadingNormalWord());
    Dir geometryNormal = normalTransform(worldToObject, hit.geometryNormalWord());
    Dir const& direction = context.ray.direction;
    // Just the sign counts here, so the direction may have any length; the correction below
    // normalises it.
    hit.backside = dot(direction, geometryNormal) > 0.f;
    if (hit.backside) {
        shadingNormal = -shadingNormal;
        geometryNormal = -geometryNormal;
    }
    hit.setShadingNormal(shadingNormal);
    hit.setGeometryNormal(geometryNormal);
    context.interpolatedNormal = shadingNormal;

    Abstract::Material* const material = context.material;
    if (context.rayType != RayType::BASE) {
        material->perturbNormal(context);
    }
    // Comes after the perturbation, which can tilt the normal beyond either limit.
    hit.setShadingNormal(Detail::correctShadingNormal(hit.shadingNormal(), geometryNormal, normalize(direction),
                                                      mNormalLimit, viewLimit()));
    WideRGB const opacity = material->opacity.evalWideAlbedo(context, nullptr);
    context.transparency = WideRGB(1.f - opacity.r, 1.f - opacity.g, 1.f - opacity.b);
}

} // namespace Tessra
