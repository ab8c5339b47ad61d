#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/scene/ExcludedList.h"

namespace Tessra {

// The value of a texture map at the hit. Hits on nodes that the exclusion list rules out, samples
// that hit nothing when constantForNoHit is on, and every sample of an element without a map read
// the constant colour instead.
class MapElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Texmap";

    MapElement(String const& name, RenderElementData::Map const& map);

    // Writes the map through the resource manager.
    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    SharedPtr<Abstract::Map> map;
    ExcludedNodes excluded;
    bool constantForNoHit;
    Rgb constantColor;
    // The query form of `excluded`.
    ExcludedList excludedSet;
};

} // namespace Tessra
