#pragma once

#include "base/common/Stack.h"
#include "renderer/materials/LayeredMtlData.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/materials/MtlLayer.h"

namespace Tessra {

// Materials layered over a base material, each layer covering what lies beneath by its amount.
// The shading properties are the base's; opacity and emission become layered maps when a layer
// is transparent or emits, and the scattering is a LayeredBsdf over the same stack.
class LayeredMtl : public Abstract::Material {
public:
    using LayerStack = Stack<MtlLayer, HeapAllocator, int>;

    // Throws Exception when the description's base is missing or is not one of the core's
    // materials; layers without such a material are left out, each with a warning in `warnings`
    // for the host to log.
    explicit LayeredMtl(LayeredMtlData const& description);

    String name() const override;
    // The layers' custom shading composed front to back.
    WideRGB customShade(ShadeContext const& context) override;
    // The base's perturbation; the layers' own apply only inside the BSDF.
    void perturbNormal(ShadeContext& context) override;
    // Passes the frame to every layer's material, the base first.
    void onFrame(Abstract::Settings* settings) override;
    bool exportMtl(IResourceManager& manager, XmlWriterNode& node) const override;

    // Declared before the stack, so the stack is released first, then the base, then the
    // material's own properties and BSDF.
    SharedPtr<Abstract::Material> base;
    // Bottom first: entry 0 is the base with amount 1, then the layers in order.
    LayerStack layers;
    // One text per layer that was left out, in layer order.
    Stack<String, HeapAllocator, int> warnings;
};

} // namespace Tessra
