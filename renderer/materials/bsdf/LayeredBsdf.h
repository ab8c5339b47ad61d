#pragma once

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "renderer/materials/MtlLayer.h"
#include "renderer/materials/bsdf/ModularBsdf.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

// The BSDF of a layered material: every layer's own BSDF describes its scattering in that
// layer's own shading normal and medium, and the hit gets the weighted union of their metrics
// and lobes. Light between the layers is not modelled. Only getMetrics is its own; the queries
// are the modular BSDF's.
class LayeredBsdf : public ModularBsdf {
public:
    struct Layer {
        // The layer material's BSDF; not owned.
        Abstract::Bsdf const* bsdf = nullptr;
        // Not owned.
        Abstract::Material* material = nullptr;
        ColorOrMap amount;
    };

    // One layer per stack entry, bottom first. The stack's materials outlive this BSDF.
    explicit LayeredBsdf(Stack<MtlLayer, HeapAllocator, int> const& stack);

    // Visits the layers from the top down, each with its own material, normal and media in the
    // context, and combines their metrics by their shares. The context's material, shading normal
    // and medium stack are restored before it returns.
    void getMetrics(ShadeContext& context, TextureCache& cache) const override;

    // Bottom first.
    Array<Layer> layers;
};

} // namespace Tessra
