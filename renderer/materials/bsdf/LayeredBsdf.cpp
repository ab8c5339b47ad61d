/*
 * Merges the metrics and lobes of a stack of materials into one BsdfContext, weighting each layer
 * by its share of what the layers above leave over. Every visited layer writes its result into the
 * same context.bsdf, so addLayer moves it into a separate sum before the next layer overwrites it.
 * At the end the sum replaces the context's metrics, and the inherited sampling and evaluation
 * work on the merged lobes without knowing about layers.
 */
#include "renderer/materials/bsdf/LayeredBsdf.h"

#include "renderer/materials/LayerComposition.h"
#include "renderer/materials/bsdf/DiffuseLobe.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/ShadingNormalCorrection.h"
#include "renderer/scene/materialModel/BsdfMath.h"
#include "renderer/scene/materialModel/Material.h"

namespace Tessra {

namespace {

// Below this cosine between a layer's normal and the material's, the layer's diffuse and
// translucent parts keep their own normal as lobes.
constexpr float SAME_NORMAL_COSINE = 0.995f;

// What the layers of one hit add up to.
struct Combination {
    // Serves as a container for the collected lobes; the totals of the metrics are kept in the
    // fields below, not in this context.
    BsdfContext lobes;
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;
    WideRGB scatter;
    WideRGB delta;
    float roughAlbedo = 0.f;
};

// The layer's coverage: 1 minus the mean transparency of its material's opacity.
float coverageOf(Abstract::Material const& material, ShadeContext const& context, TextureCache& cache) {
    WideRGB const opacity = material.opacity.evalWideAlbedo(context, &cache);
    return 1.f - (0.33333334f * (1.f - opacity.r) + 0.33333334f * (1.f - opacity.g) + 0.33333334f * (1.f - opacity.b));
}

// The shading normal as the ray-tracing core corrects it at a hit; unchanged without a core.
void correctNormal(ShadeContext& context) {
    RaytracingCore const* const core = context.parts.raytracingCore;
    if (!core) {
        return;
    }
    Dir const corrected =
        Detail::correctShadingNormal(context.hit.shadingNormal(), context.hit.geometryNormal(),
                                     normalize(context.ray.direction), core->normalLimit(), core->viewLimit());
    context.hit.setShadingNormal(corrected);
}

// A part of the layer's metrics as a lobe around the layer's normal; the part is then zeroed.
void keepOwnNormal(WideRGB& part, float const sign, float const share, Dir const& normal, Combination& sum) {
    // Without room for another lobe the part stays in the layer's metrics, and the caller adds it
    // to the sum around the material's normal instead of losing it.
    if (!sum.lobes.hasRoom() || !BsdfMath::anyChannelPositive(part)) {
        return;
    }
    WideRGB const weight = share * part;
    sum.lobes.addLobe<DiffuseLobe>().setUp(sign, weight, normal);
    sum.scatter = sum.scatter + weight;
    // Zeroing prevents double counting: the caller adds what is left of the part to the sum, and
    // getMetrics adds that to the scatter total once more.
    part = WideRGB();
}

// Adds one layer's metrics, now in the context, with the factor `share`.
void addLayer(BsdfContext& layer, float const share, Dir const& layerNormal, Dir const& materialNormal,
              Combination& sum) {
    // Taken before keepOwnNormal can zero the two parts, so the rough albedo includes them
    // whichever way they are stored.
    sum.roughAlbedo += share * BsdfMath::mean(layer.diffuse + layer.translucency);
    // A cosine of 0.995 is an angle of about 5.7 degrees; closer normals are treated as equal,
    // which saves lobes.
    if (dot(layerNormal, materialNormal) < SAME_NORMAL_COSINE) {
        keepOwnNormal(layer.diffuse, 1.f, share, layerNormal, sum);
        keepOwnNormal(layer.translucency, -1.f, share, layerNormal, sum);
    }
    sum.diffuse = sum.diffuse + share * layer.diffuse;
    sum.translucency = sum.translucency + share * layer.translucency;
    sum.reflect = sum.reflect + share * layer.reflect;
    sum.refract = sum.refract + share * layer.refract;
    for (int k = 0; k < layer.lobeCount && sum.lobes.hasRoom(); ++k) {
        BsdfLobeBase& lobe = sum.lobes.appendCopy(layer.lobe(k));
        // The fourth lane of a weight holds the roughness. Scaling the weight scales that lane
        // too, so the value is read first and written back afterwards.
        float const roughness = lobe.roughness();
        lobe.weight = share * lobe.weight;
        lobe.weight.w = roughness;
        if (roughness != 0.f) {
            sum.scatter = sum.scatter + lobe.weight;
            sum.roughAlbedo += BsdfMath::mean(lobe.weight) * roughness;
        } else {
            sum.delta = sum.delta + lobe.weight;
        }
    }
}

} // namespace

LayeredBsdf::LayeredBsdf(Stack<MtlLayer, HeapAllocator, int> const& stack)
    : ModularBsdf(nullptr), layers(stack.size()) {
    for (int i = 0; i < stack.size(); ++i) {
        Abstract::Material* const material = stack[i].material.get();
        // The raw pointer is read once here, so a material's BSDF has to exist before this
        // constructor runs and must not be replaced while this object is in use.
        layers[i].bsdf = material->bsdf.get();
        layers[i].material = material;
        layers[i].amount = stack[i].amount;
    }
}

void LayeredBsdf::getMetrics(ShadeContext& context, TextureCache& cache) const {
    MediumStack const savedMedia = context.media;
    Abstract::Material* const savedMaterial = context.material;
    Dir const materialNormal = context.hit.shadingNormal();

    ShadeContext const* const parent = context.parent;
    // True when the ray leaves its parent hit on the side opposite to the geometry normal of a
    // material that encloses a medium, which means it has entered that medium.
    bool const crossed = parent && parent->material && parent->material->enclosesMedium &&
                         dot(context.ray.direction, parent->hit.geometryNormal()) < 0.f;

    Combination sum;
    float remaining = 1.f;
    // From the top down, `remaining` is the fraction not yet covered. With a top share of 0.4 over
    // a bottom share of 1, the top layer adds 0.4 and the bottom one 0.6, after which nothing
    // remains and the loop ends.
    for (int i = layers.size() - 1; i >= 0; --i) {
        Layer const& layer = layers[i];
        float const amount = layer.amount.evalMonoClamped(context, &cache);
        if (amount < Detail::LAYER_WEIGHT_EPSILON) {
            continue;
        }
        float const share = amount * coverageOf(*layer.material, context, cache);
        if (share < Detail::LAYER_WEIGHT_EPSILON) {
            continue;
        }

        // The layer's BSDF appends its lobes, so those of the layer before have to be dropped
        // first.
        context.bsdf.lobeCount = 0;
        context.bsdf.metricsValid = false;
        context.material = layer.material;
        context.media.resolveMedia(context, &cache, parent ? &parent->media : nullptr,
                                   parent ? parent->material : nullptr, crossed);
        // Each layer perturbs the interpolated normal afresh; otherwise the bumps of the layers
        // above would add up in it.
        context.hit.setShadingNormal(context.interpolatedNormal);
        layer.material->perturbNormal(context);
        correctNormal(context);
        layer.bsdf->getMetrics(context, cache);

        addLayer(context.bsdf, remaining * share, context.hit.shadingNormal(), materialNormal, sum);
        remaining *= 1.f - share;
        if (remaining < Detail::LAYER_WEIGHT_EPSILON) {
            break;
        }
    }
    // Lobes were added to the scatter sum as they were collected. Diffuse and translucency join
    // once here, after all layers, without the parts that became lobes.
    sum.scatter = sum.scatter + sum.diffuse + sum.translucency;

    context.material = savedMaterial;
    context.hit.setShadingNormal(materialNormal);
    BsdfContext& metrics = context.bsdf;
    metrics.lobeCount = 0;
    for (int k = 0; k < sum.lobes.lobeCount; ++k) {
        metrics.appendCopy(sum.lobes.lobe(k));
    }
    metrics.metricsValid = false;
    metrics.diffuse = sum.diffuse;
    metrics.translucency = sum.translucency;
    metrics.reflect = sum.reflect;
    metrics.refract = sum.refract;
    metrics.roughAlbedo = sum.roughAlbedo;
    metrics.deltaMean = BsdfMath::mean(sum.delta);
    metrics.deltaMax = BsdfMath::maxChannel(sum.delta);
    metrics.scatterMean = BsdfMath::mean(sum.scatter);
    metrics.scatterMax = BsdfMath::maxChannel(sum.scatter);
    context.media = savedMedia;
}

} // namespace Tessra
