/*
 * Turns a triangle's emission map into a small grid of texels and draws light samples in
 * proportion to their brightness. The constructor works in a fixed order: it fills hitTemplate,
 * sizes the grid from the camera, rasterises the emission and builds emissionSampler, which yields
 * meanEmission. The const methods then only read that state. getSamples and emitPhoton draw a
 * texel and carry its grid coordinates back to the triangle through GridPoint, while emittedTo and
 * photonStats evaluate the material itself at a given point through emissionAt. Surface densities
 * divide by meanEmission, so a mean of 0 marks a black light and is tested before those divisions.
 */
#include "renderer/lights/TexturedTriangleLight.h"

#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/lights/ShadingNormalBend.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// Every light's grid is jittered by the same sequence, so a grid is the same in every frame.
constexpr std::uint64_t JITTER_SEED = 0xB86297F1B06301DAULL;

// The point and barycentric weights of the grid coordinates (u, v): the area-preserving map
// b1 = u sqrt(v), b2 = 1 - sqrt(v).
struct GridPoint {
    Pos position;
    float b0;
    float b1;
    float b2;

    // For u = 0.5 and v = 0.25, s is 0.5, which gives b1 = 0.25, b2 = 0.5 and b0 = 0.25. The whole
    // side v = 0 of the grid collapses into corner 2. A v above 1 makes b2 negative and puts the
    // point beyond the edge opposite that corner.
    static GridPoint at(TriangleGeometry const& shape, float const u, float const v) noexcept {
        float const s = std::sqrt(v);
        float const b1 = u * s;
        float const b2 = 1.f - s;
        return {shape.p0 + b1 * shape.e1 + b2 * shape.e2, 1.f - b1 - b2, b1, b2};
    }

    Dir interpolatedNormal(TriangleGeometry const& shape) const noexcept {
        return normalize(b0 * shape.vertexNormal[0] + b1 * shape.vertexNormal[1] + b2 * shape.vertexNormal[2]);
    }
};

} // namespace

template <typename P, typename S>
int TexturedTriangleLight<P, S>::gridSize(float const longestEdge, float const footprint,
                                          float const resolution) noexcept {
    // The added 0.5 rounds to the nearest texel count: an edge of 2, a footprint of 0.02 and a
    // resolution of 0.5 give 50.5, hence 50 texels.
    float const quotient = longestEdge * resolution * (1.f / footprint) + 0.5f;
    // A quotient that does not fit an int (infinite for a zero footprint, or not a number) takes
    // the smallest grid.
    if (!(quotient >= float(std::numeric_limits<int>::min()) && quotient < 2147483648.f)) {
        // Converting such a value to int would be undefined, so it is caught before the cast; the
        // negated test also catches a NaN, for which both comparisons are false.
        return MIN_GRID;
    }
    return std::clamp(int(quotient), MIN_GRID, MAX_GRID);
}

template <typename P, typename S>
TexturedTriangleLight<P, S>::TexturedTriangleLight(Abstract::TransformedPrimitive const* const transformed,
                                                   Abstract::Primitive const* const source, S const& profile,
                                                   GeometryGroup const& group, SceneInstance& instance,
                                                   TexturedLightParts const& parts, AnimatedType<Pos> const& iesCenter,
                                                   bool const useIesCenter)
    : TriangleLightProjection<P, S>(transformed, profile, WideRGB(0.f), iesCenter, useIesCenter), parts(parts) {
    // The base was constructed with black emission because the mean is not known until the grid
    // exists. The hit template has to be complete before rasterise runs, which copies it into its
    // shading context.
    emissionMaterial = instance.getMaterial(source->getMaterialId(), RayType::BASE);
    this->material = emissionMaterial;
    hitTemplate.primitive = source;
    hitTemplate.material = emissionMaterial;
    hitTemplate.group = &group;
    hitTemplate.instance = &instance;
    emissionSampler.tolerance = parts.settings.value<SettingId::LightsEnviroSubdivThreshold>();

    // The grid is built once, from the pose at time 0.5. Its coordinates are barycentric, so the
    // same grid serves a moving triangle at every other time.
    TriangleGeometry const shape = this->geometry(0.5f);
    float const longestEdge = std::max({length(shape.e1), length(shape.e2), length(shape.e1 - shape.e2)});
    // The smallest footprint of the three corners and the centroid wins, so the grid is fine
    // enough for the part seen in most detail. If no ratio is below infinity, the quotient in
    // gridSize is 0.5 and the grid gets its minimum size.
    float footprint = std::numeric_limits<float>::infinity();
    for (Pos const& corner : {shape.p0, shape.p0 + shape.e1, shape.p0 + shape.e2, shape.centroid()}) {
        float const ratio = parts.camera->pixelToWorldRatio(0.5f, corner, nullptr, 1.f);
        if (ratio < footprint) {
            footprint = ratio;
        }
    }
    int const size = gridSize(longestEdge, footprint, parts.settings.value<SettingId::LightsTexturedRes>());

    Dir const ng = normalize(cross(shape.e1, shape.e2));
    // The shading normal is only a starting value, replaced at each evaluated point; the geometric
    // normal set here stays in the contexts copied from the template.
    hitTemplate.hit.setShadingNormal(ng);
    hitTemplate.hit.setGeometryNormal(ng);
    for (int k = 0; k < 3; ++k) {
        hitTemplate.hit.mapCoordBase[k] = this->primitive.mapCoordBase[k];
    }
    hitTemplate.hit.backside = false;

    Bitmap<WideRGB, true> grid(Pixel(size, size));
    rasterise(grid, shape);
    // The mean also becomes the inherited emission, so that code working with a uniform emitter
    // sees the same average radiance.
    meanEmission = emissionSampler.construct(grid);
    this->emission = WideRGB(meanEmission);
    this->emission.w = meanEmission;
}

template <typename P, typename S>
void TexturedTriangleLight<P, S>::rasterise(Bitmap<WideRGB, true>& grid, TriangleGeometry const& shape) {
    Abstract::Camera const& camera = *parts.camera;
    float const time = 0.5f;
    Vector2 const origin(0.f, 0.f);
    WideRGB weight;
    LimitedRay cameraRay;
    // One ray through the image origin is requested only to learn where the camera is. The
    // distance goes into the template before the context copies it below, so all texels share the
    // centroid's distance.
    camera.getRays(Iterator<float const>(&time), Iterator<Vector2 const>(&origin), Iterator<Vector2 const>(&origin), 1,
                   Iterator<WideRGB>(&weight), Iterator<LimitedRay>(&cameraRay));
    hitTemplate.hit.setDistance(length(shape.centroid() - cameraRay.origin));

    // One context serves all texels; the loop overwrites just the fields that depend on the point.
    LightShadeContext context(parts.shadingParts, 0, parts.specialSampler);
    context.time = time;
    context.rayDepth = 0;
    context.rayType = RayType::BASE;
    context.weight = 1.f;
    context.parent = nullptr;
    context.primitive = hitTemplate.primitive;
    context.material = hitTemplate.material;
    context.group = hitTemplate.group;
    context.instance = hitTemplate.instance;
    context.hit = hitTemplate.hit;

    int const size = grid.width();
    float const step = 1.f / float(size);
    Xorshift64StarRng jitter = Xorshift64StarRng::withState(JITTER_SEED);
    for (int a = 0; a < size; ++a) {
        for (int c = 0; c < size; ++c) {
            // Both numbers are drawn in separate statements to fix their order, since the sequence
            // must be consumed identically on each run. With size 4, a = 1 and r1 = 0.5, u becomes
            // 0.375, inside the second column.
            float const r1 = jitter.nextUnit();
            float const r2 = jitter.nextUnit();
            float const u = (float(a) + r1) / float(size);
            float const v = (float(c) + r2) / float(size);
            GridPoint const point = GridPoint::at(shape, u, v);
            // The texel's extent is the distance to the point one grid step further in both
            // directions. In the last row that point may lie outside the triangle, which is
            // harmless as only the length is used.
            context.texelSize = length(point.position - GridPoint::at(shape, u + step, v + step).position);
            context.hit.setPosition(point.position);
            context.hit.setShadingNormal(point.interpolatedNormal(shape));
            // The local hit coordinates are the weights of corners 0 and 1, a convention that
            // emissionAt follows too.
            context.hit.setLocalU(point.b0);
            context.hit.setLocalV(point.b1);
            Ray ray;
            Vector2 pixel;
            camera.sensorResponse(time, point.position, Vector2(0.5f, 0.5f), ray, pixel);
            context.ray = LimitedRay(ray, 0.f, std::numeric_limits<float>::infinity());
            // The first index runs along u and the second along v; getSamples and emitPhoton rely
            // on this when they pass the drawn x and y to GridPoint::at.
            grid(a, c) = emissionMaterial->emission.color.evalWideColor(context, nullptr);
        }
    }
}

// The cosines in this class are plain dot products with this normal, so it must have unit length
// or the solid-angle densities would be scaled wrongly.
template <typename P, typename S>
TriangleGeometry TexturedTriangleLight<P, S>::unitGeometry(float const time) const noexcept {
    TriangleGeometry shape = this->geometry(time);
    if constexpr (PrimitiveKind<P>::IS_ANIMATED) {
        shape.normal = normalize(shape.normal);
    }
    return shape;
}

template <typename P, typename S>
WideRGB TexturedTriangleLight<P, S>::emissionAt(float const time, TriangleGeometry const& shape, Pos const& point,
                                                Dir const& n, Pos const& towards, float const distance) const {
    // The weights are recovered from the position and clamped, because rounding can put a point on
    // an edge slightly outside the triangle.
    PlaneWeights const weights = PlaneWeights::of(shape, point);
    float const b0 = std::clamp(1.f - weights.c1 - weights.c2, 0.f, 1.f);
    float const b1 = std::clamp(weights.c1, 0.f, 1.f);
    ShadeContext context(parts.shadingParts, 0, parts.specialSampler);
    context.time = time;
    context.rayDepth = 0;
    context.rayType = RayType::BASE;
    context.weight = 1.f;
    context.primitive = hitTemplate.primitive;
    context.material = hitTemplate.material;
    context.group = hitTemplate.group;
    context.instance = hitTemplate.instance;
    context.hit = hitTemplate.hit;
    context.ray = LimitedRay(Ray(point, normalize(towards - point)), 0.f, std::numeric_limits<float>::infinity());
    context.hit.setPosition(point);
    context.hit.setDistance(distance);
    context.hit.setShadingNormal(n);
    context.hit.setLocalU(b0);
    context.hit.setLocalV(b1);
    return emissionMaterial->emission.color.evalWideColor(context, nullptr);
}

template <typename P, typename S>
float TexturedTriangleLight<P, S>::getSceneFlux() const {
    return meanEmission * this->geometry(0.5f).area;
}

template <typename P, typename S>
ColorPdf TexturedTriangleLight<P, S>::emittedTo(float const time, Pos const point, Dir const normal,
                                                Pos const receiver) const {
    ColorPdf result;
    ProfileValue const value = this->profileTowards(time, point, normal, receiver);
    // Returning early here spares the material evaluation and keeps a zero mean out of the divisor
    // below.
    if (!(value.density > 0.f) || !(meanEmission > 0.f)) {
        return result;
    }
    TriangleGeometry const shape = unitGeometry(time);
    Dir const offset = receiver - point;
    float const r = length(offset);
    WideRGB const emitted = emissionAt(time, shape, point, normal, receiver, r);
    result.color = emitted * value.factor;
    float const cosine = std::fabs(dot(shape.normal, offset / r));
    // The density per area is converted to solid angle by r^2 / cosine. With an emitted average of
    // 4, a mean of 2, an area of 0.5, r = 3 and cosine 0.5, it is 4 * 9 / 0.5 = 72. The lower
    // bound on the cosine avoids a division by zero at grazing angles.
    result.pdf = LightMath::average(emitted) / (meanEmission * shape.area) * (r * r) / std::max(1e-6f, cosine);
    return result;
}

template <typename P, typename S>
int TexturedTriangleLight<P, S>::getSamples(LightContext const& context, int const count) const {
    if (!(meanEmission > 0.f) || count < 1) {
        return 0;
    }
    float const time = context.time;
    Pos const& q = context.position;
    TriangleGeometry const shape = unitGeometry(time);
    float const areaScale = 1.f / (meanEmission * shape.area);
    int written = 0;
    for (int j = 0; j < count; ++j) {
        auto const chosen = emissionSampler.sample(context.randoms[j]);
        WideRGB const& texel = emissionSampler.getRegion(chosen.region).value;
        GridPoint const point = GridPoint::at(shape, chosen.position.x, chosen.position.y);
        Pos const& x = point.position;
        // The position is stored before the sample is accepted. A rejected sample does not advance
        // `written`, so the next one reuses the slot and accepted samples stay contiguous; entries
        // from the returned count onwards are meaningless.
        context.outPositions[written] = x;
        Dir n = shape.normal;
        if (this->hasShadingNormals) {
            n = bendShadingNormal(context, x, q, point.interpolatedNormal(shape), shape.normal);
        }
        ProfileValue const value = this->profileTowards(time, x, n, q);
        if (!(value.density > 0.f)) {
            continue;
        }
        Dir const offset = q - x;
        float const r = length(offset);
        // The geometric normal is used even when n is bent, since the density depends on the real
        // surface and not on its shading.
        float const cosine = std::fabs(dot(shape.normal, offset / r));
        ColorPdf& sample = context.outSamples[written];
        sample.color = texel * value.factor;
        sample.pdf = LightMath::average(texel) * areaScale * (r * r) / std::max(1e-6f, cosine);
        context.outFlags[written] = this->sampleFlags;
        ++written;
    }
    return written;
}

template <typename P, typename S>
void TexturedTriangleLight<P, S>::emitPhoton(float const time, Vector2 const first, Vector2 const second,
                                             EmittedPhoton& photon) const {
    TriangleGeometry const shape = unitGeometry(time);
    auto const chosen = emissionSampler.sample(first);
    WideRGB const& texel = emissionSampler.getRegion(chosen.region).value;
    GridPoint const point = GridPoint::at(shape, chosen.position.x, chosen.position.y);
    // There is no receiver yet, so the interpolated normal is used without bending. The first
    // random pair picks the point, the second the direction around this normal.
    Dir const n = this->hasShadingNormals ? point.interpolatedNormal(shape) : shape.normal;
    ProfileDraw const drawn = this->sampler.draw(time, n, second);
    photon.position = point.position;
    photon.direction = drawn.direction;
    photon.normal = n;
    photon.emitPdf = drawn.density;
    if (meanEmission > 0.f) {
        photon.radiance = texel * drawn.factor;
        // This stays a density per unit area, because a photon's start has no receiver to convert
        // to; the direction's density is kept apart in emitPdf.
        photon.lightPdf = LightMath::average(texel) / (meanEmission * shape.area);
    } else {
        // A black texture emits nothing; its placeholder region must not carry power.
        photon.radiance = WideRGB(0.f);
        photon.lightPdf = 0.f;
    }
}

template <typename P, typename S>
WideRGB TexturedTriangleLight<P, S>::photonStats(float const time, Ray const& ray, Dir const normal, float& lightPdf,
                                                 float& emitPdf) const {
    TriangleGeometry const shape = unitGeometry(time);
    WideRGB emitted(0.f);
    float pointPdf = 0.f;
    if (meanEmission > 0.f) {
        // The emission is evaluated as seen from one unit straight above the surface, independent
        // of the photon's direction, which enters through the profile below.
        emitted = emissionAt(time, shape, ray.origin, normal, ray.origin + shape.normal, 1.f);
        pointPdf = LightMath::average(emitted) / (meanEmission * shape.area);
    }
    ProfileValue const value = this->sampler.evaluate(time, normal, ray.direction);
    lightPdf = pointPdf;
    emitPdf = value.density > 0.f ? value.density : 0.f;
    return value.density > 0.f ? emitted * value.factor : WideRGB(0.f);
}

// The member bodies are visible only here, so a new primitive or profile combination needs a line
// both here and among the header's extern declarations.
template class TexturedTriangleLight<TransformedTriangle, CosineDirSampler>;
template class TexturedTriangleLight<TransformedTriangle, PowerCosSampler>;
template class TexturedTriangleLight<TransformedTriangle, GonioSampler>;
template class TexturedTriangleLight<TransformedAnimatedTriangle, CosineDirSampler>;
template class TexturedTriangleLight<TransformedAnimatedTriangle, PowerCosSampler>;
template class TexturedTriangleLight<TransformedAnimatedTriangle, GonioSampler>;

} // namespace Tessra
