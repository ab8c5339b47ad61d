#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/renderElements/IRenderElement.h"
#include "renderer/renderElements/RenderElementData.h"

namespace Tessra {

// Makes the element that the description's type name names, compared with the type names of the
// element classes regardless of the case of A to Z, and sets its ELEMENT_EVERY_SAMPLE from the
// description. A name that matches no type throws STOP. The element keeps no reference to the
// description; a Texmap element shares its map.
SharedPtr<IRenderElement> createRenderElement(RenderElementData const& data);

} // namespace Tessra
