#pragma once

#include "base/common/Stack.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/Map.h"

namespace Tessra {

// A stack of inputs, each covering those below it by its amount, composed front to back: the
// opacity and emission of a layered material.
class LayeredMap : public Abstract::Map {
public:
    using InputStack = Stack<ColorOrMap, HeapAllocator, int>;

    // Copies both stacks (maps shared); entry i of `amounts` weights entry i of `values`, bottom
    // first. Both stacks have the same number of entries.
    LayeredMap(InputStack const& values, InputStack const& amounts);

    // The composed colour; alpha is always 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The composed scalar; alpha is always 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // Not supported.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;
    String name() const override;

    InputStack values;
    InputStack amounts;
};

} // namespace Tessra
