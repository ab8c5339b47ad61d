#pragma once

#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/lights/LightParts.h"
#include "renderer/lights/TriangleLightProjection.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/structs/ImportanceSampler2d.h"
#include "renderer/structs/ImportanceSamplerTraits.h"

namespace Tessra {

class GeometryGroup;

namespace Abstract {
class Primitive;
}

// The area light of an emissive triangle whose material has an emission map. At construction the
// emission is rasterised over the triangle into a grid of at most 100 x 100 texels (one jittered
// evaluation per texel, the resolution following the triangle's size on screen) and an importance
// sampler is built over the grid, so that light samples go where the texture is bright; a ray that
// hits the light sees the exact texture value at the hit. Every other operation sees the light as a
// uniform emitter of its mean radiance.
template <typename P, typename S>
class TexturedTriangleLight : public TriangleLightProjection<P, S> {
public:
    // The shading context of the rasterisation: it filters the emission map over about four texel
    // widths instead of the camera's pixel footprint.
    class LightShadeContext : public ShadeContext, public Noncopyable {
    public:
        using ShadeContext::ShadeContext;

        float pixelToWorldRatio(float) const override { return 4.f * texelSize; }

        // The world-space width of one texel.
        float texelSize = 0.f;
    };

    // The hit state that every shading context of the light starts from.
    struct HitTemplate {
        Abstract::Primitive const* primitive = nullptr;
        Abstract::Material* material = nullptr;
        GeometryGroup const* group = nullptr;
        SceneInstance const* instance = nullptr;
        HitGeometry hit;
    };

    // The grid is at least this many texels wide and at most MAX_GRID.
    static constexpr int MIN_GRID = 2;
    static constexpr int MAX_GRID = 100;

    // Builds the grid with the camera of `parts`, which must exist. Throws std::bad_cast when
    // `transformed` is not a P.
    TexturedTriangleLight(Abstract::TransformedPrimitive const* transformed, Abstract::Primitive const* source,
                          S const& profile, GeometryGroup const& group, SceneInstance& instance,
                          TexturedLightParts const& parts, AnimatedType<Pos> const& iesCenter, bool useIesCenter);

    // The mean emission times the area at time 0.5; the profile does not enter.
    float getSceneFlux() const override;
    ColorPdf emittedTo(float time, Pos point, Dir normal, Pos receiver) const override;
    int getSamples(LightContext const& context, int count) const override;
    void emitPhoton(float time, Vector2 first, Vector2 second, EmittedPhoton& photon) const override;
    WideRGB photonStats(float time, Ray const& ray, Dir normal, float& lightPdf, float& emitPdf) const override;

    // The grid size for a triangle whose longest edge is `longestEdge`, with the smallest camera
    // footprint `footprint` over it and the resolution setting `resolution`.
    static int gridSize(float longestEdge, float footprint, float resolution) noexcept;

    ImportanceSampler2d<Spectrum2Traits<WideRGB>> emissionSampler;
    // The area-weighted mean over the triangle of the emitted radiance's channel average; 0 when
    // every texel is black.
    float meanEmission = 0.f;
    Abstract::Material* emissionMaterial = nullptr;
    HitTemplate hitTemplate;
    TexturedLightParts parts;

private:
    // The triangle at a time with its unit geometric normal (renormalised for a moving triangle).
    TriangleGeometry unitGeometry(float time) const noexcept;
    // The material's emission at the point of the triangle seen from `towards` along the direction
    // from the point, with the shading normal n.
    WideRGB emissionAt(float time, TriangleGeometry const& shape, Pos const& point, Dir const& n, Pos const& towards,
                       float distance) const;
    void rasterise(Bitmap<WideRGB, true>& grid, TriangleGeometry const& shape);
};

extern template class TexturedTriangleLight<TransformedTriangle, CosineDirSampler>;
extern template class TexturedTriangleLight<TransformedTriangle, PowerCosSampler>;
extern template class TexturedTriangleLight<TransformedTriangle, GonioSampler>;
extern template class TexturedTriangleLight<TransformedAnimatedTriangle, CosineDirSampler>;
extern template class TexturedTriangleLight<TransformedAnimatedTriangle, PowerCosSampler>;
extern template class TexturedTriangleLight<TransformedAnimatedTriangle, GonioSampler>;

} // namespace Tessra
