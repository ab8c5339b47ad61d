/*
 * Stacks materials over a base and presents the stack as one material. The constructor resolves
 * the described materials to the core's class, copies the base's properties, fills the
 * bottom-first stack `layers` and derives the layered opacity, the layered emission and the BSDF
 * from it. The methods then work on that same stack: custom shading composes it front to back, the
 * frame call walks it and the export writes it out. Normal perturbation goes to `base`.
 */
#include "renderer/materials/LayeredMtl.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/materials/LayerComposition.h"
#include "renderer/materials/MaterialExport.h"
#include "renderer/materials/bsdf/LayeredBsdf.h"
#include "renderer/materials/maps/LayeredMap.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/TextureCache.h"

namespace Tessra {

namespace {

constexpr float OPAQUE_THRESHOLD = 0.999999f;
constexpr float EMISSION_THRESHOLD = 1e-6f;

// Gives null both for a null pointer and for an IMaterial of another class, so the constructor
// needs one test for the two cases.
SharedPtr<Abstract::Material> coreMaterial(SharedPtr<IMaterial> const& material) {
    return dynamicPointerCast<Abstract::Material>(material);
}

// A map counts as transparent whatever it holds, because it is not evaluated here.
bool isTransparent(Abstract::Material const& material) {
    return material.opacity.map || material.opacity.mono < OPAQUE_THRESHOLD;
}

// Emission that is not sampled does not count here; a NativeMtl returns it from customShade, which
// the layered customShade composes.
bool emits(Abstract::Material const& material) {
    ColorOrMap const& color = material.emission.color;
    return !material.emission.disableSampling && (color.map || color.mono >= EMISSION_THRESHOLD);
}

} // namespace

LayeredMtl::LayeredMtl(LayeredMtlData const& description) : base(coreMaterial(description.base)) {
    if (!base) {
        throw Exception("Cannot create the layered material: its base material is missing or is not one of the "
                        "renderer's materials");
    }
    Abstract::Material const& bottom = *base;
    alphaMode = bottom.alphaMode;
    opacity = bottom.opacity;
    gBufferId = bottom.gBufferId;
    shadowCatcherMode = bottom.shadowCatcherMode;
    portal = bottom.portal;
    opaque = bottom.opaque;
    keepTransparentHit = bottom.keepTransparentHit;
    enclosesMedium = bottom.enclosesMedium;
    countsAsSurface = bottom.countsAsSurface;
    bgOverride = bottom.bgOverride;
    medium = bottom.medium;
    emission = bottom.emission;

    // With amount 1 the base takes all the weight that reaches it, so a composition from the top
    // always ends here. It also shifts the indices: the description's layer 0 becomes entry 1.
    layers.push(MtlLayer{base, ColorOrMap(Rgb(1.f))});
    for (int i = 0; i < description.layers.size(); ++i) {
        LayeredMtlData::Layer const& layer = description.layers[i];
        SharedPtr<Abstract::Material> material = coreMaterial(layer.material);
        if (!material) {
            // The number is the layer's index in the description, which can differ from its place
            // in `layers` once a layer has been left out.
            warnings.push(String("Layered material: layer ") + toStr(i) +
                          String(" is left out, its material is missing or is not one of the renderer's materials"));
            continue;
        }
        layers.push(MtlLayer{std::move(material), layer.amount});
    }

    // The base is entry 0, so its own transparency and emission are part of these tests.
    bool anyTransparent = false;
    bool anyEmitting = false;
    for (MtlLayer const& layer : layers) {
        anyTransparent = anyTransparent || isTransparent(*layer.material);
        anyEmitting = anyEmitting || emits(*layer.material);
    }
    if (anyTransparent || anyEmitting) {
        LayeredMap::InputStack amounts;
        LayeredMap::InputStack opacities;
        LayeredMap::InputStack emissions;
        // The three stacks grow in step, so that one index means the same layer in each. A layer
        // with unsampled emission therefore still pushes an input, a default one, instead of being
        // skipped.
        for (MtlLayer const& layer : layers) {
            Abstract::Material const& material = *layer.material;
            amounts.push(layer.amount);
            opacities.push(material.opacity);
            emissions.push(material.emission.disableSampling ? ColorOrMap() : material.emission.color);
        }
        if (anyTransparent) {
            opacity.setMap(makeSharedPtr<LayeredMap>(opacities, amounts));
            // Overrides the flag copied from the base, which may be opaque while a layer is not.
            opaque = false;
        }
        if (anyEmitting) {
            emission.color.setMap(makeSharedPtr<LayeredMap>(emissions, amounts));
        }
    }

    bsdf = makeAutoPtr<LayeredBsdf>(layers);
}

String LayeredMtl::name() const {
    return "LayeredMtl";
}

WideRGB LayeredMtl::customShade(ShadeContext const& context) {
    TextureCache cache;
    Float4 result(0.f);
    // A layer of amount 0.25 over the base adds 0.25 of its shading and leaves 0.75 for the base.
    // The cache is shared by the amount lookups of this one call.
    Detail::composeFrontToBack(
        layers.size(), [&](int const i) { return layers[i].amount.evalMonoClamped(context, &cache); },
        [&](int const i, float const weight) {
            result = result + Float4(weight) * layers[i].material->customShade(context).toFloat4();
        });
    return WideRGB::fromFloat4(result);
}

void LayeredMtl::perturbNormal(ShadeContext& context) {
    base->perturbNormal(context);
}

void LayeredMtl::onFrame(Abstract::Settings* const settings) {
    // A material that fills several entries is called once for each of them.
    for (MtlLayer& layer : layers) {
        layer.material->onFrame(settings);
    }
}

bool LayeredMtl::exportMtl(IResourceManager& manager, XmlWriterNode& node) const {
    node.addAttribute("class", "Layered");
    manager.requestMaterial(base.get(), node.addChild("base", String()).addChild("material", String()));
    // Entry 0 is the base itself, already written as "base"; the reader needs at least one layer,
    // so a material without layers writes its base once more as a layer that covers it fully.
    int const first = layers.size() > 1 ? 1 : 0;
    for (int i = first; i < layers.size(); ++i) {
        XmlWriterNode& layer = node.addChild("layer", String());
        Detail::writeInput(manager, layer, "weight", layers[i].amount, true);
        manager.requestMaterial(layers[i].material.get(), layer.addChild("material", String()));
    }
    return true;
}

} // namespace Tessra
