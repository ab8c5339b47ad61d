/*
 * Makes a render element from its description by looking the type name up in a table. Each row
 * pairs a name with a function that picks the parameters its type needs out of the
 * RenderElementData and passes them to the constructor. createRenderElement walks the rows in
 * order, calls the function of the first match, sets the sampling flag and only then hands the
 * element over as shared. A new type needs a row here and a new count in the assertion below the
 * table.
 */
#include "renderer/renderElements/RenderElementFactory.h"

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "renderer/renderElements/AdaptivityElements.h"
#include "renderer/renderElements/GeometryElements.h"
#include "renderer/renderElements/IdElement.h"
#include "renderer/renderElements/LightingElements.h"
#include "renderer/renderElements/MapElement.h"
#include "renderer/renderElements/VelocityElement.h"
#include "renderer/renderElements/VirtualElements.h"

#include <cstdint>
#include <iterator>

namespace Tessra {

namespace {

using Maker = AutoPtr<Abstract::RenderElement> (*)(RenderElementData const&);

// One row of the table. The lambdas used for make capture nothing, which is what lets them convert
// to the plain function pointer Maker.
struct ElementType {
    char const* name;
    Maker make;
};

// Serves the types whose constructor takes the instance name alone; a type with parameters needs
// its own lambda in the table.
template <typename T>
AutoPtr<Abstract::RenderElement> makePlain(RenderElementData const& data) {
    return makeAutoPtr<T>(data.name);
}

// The element types in the order in which their names are compared.
const ElementType ELEMENT_TYPES[] = {
    {ComponentsElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<ComponentsElement>(d.name, d.components);
     }},
    {ShadowsElement::NAME, makePlain<ShadowsElement>},
    {AlphaElement::NAME, makePlain<AlphaElement>},
    {SourceColorElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         // The description holds 32 bits but the element takes 8, so the higher bits are dropped:
         // 0x104 selects component 4.
         return makeAutoPtr<SourceColorElement>(d.name, std::uint8_t(d.sourceComponent & 0xff));
     }},
    {AlbedoElement::NAME, makePlain<AlbedoElement>},
    {RawComponentElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<RawComponentElement>(d.name, d.rawComponent);
     }},
    {NormalsElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<NormalsElement>(d.name, d.shadingNormal);
     }},
    {DotProductElement::NAME, makePlain<DotProductElement>},
    {NormalsDiscrepancyElement::NAME, makePlain<NormalsDiscrepancyElement>},
    {NormalMapElement::NAME, makePlain<NormalMapElement>},
    {PrimitiveCoordinatesElement::NAME, makePlain<PrimitiveCoordinatesElement>},
    {MapCoordsElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<MapCoordsElement>(d.name, d.mapChannel);
     }},
    {VelocityElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<VelocityElement>(d.name, d.velocity);
     }},
    {ZDepthElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<ZDepthElement>(d.name, d.zDepth);
     }},
    {WorldPositionElement::NAME, makePlain<WorldPositionElement>},
    {MapElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<MapElement>(d.name, d.map);
     }},
    {IdElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<IdElement>(d.name, d.idType);
     }},
    {SqrBeautyElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<SqrBeautyElement>(d.name, d.sqrBeautyClamp);
     }},
    {VisibleDiffuseElement::NAME, makePlain<VisibleDiffuseElement>},
    {SqrVisibleDiffuseElement::NAME, makePlain<SqrVisibleDiffuseElement>},
    {VisibleNormalsElement::NAME, makePlain<VisibleNormalsElement>},
    {SqrVisibleNormalsElement::NAME, makePlain<SqrVisibleNormalsElement>},
    {HybridElement::NAME, makePlain<HybridElement>},
    {SqrHybridElement::NAME, makePlain<SqrHybridElement>},
    {DenoisedElement::NAME, makePlain<DenoisedElement>},
    {VirtualBeautyElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         return makeAutoPtr<VirtualBeautyElement>(d.name, d.blendParameter);
     }},
    {RenderStampElement::NAME, makePlain<RenderStampElement>},
    {SamplingFocusElement::NAME,
     [](RenderElementData const& d) -> AutoPtr<Abstract::RenderElement> {
         // The order of the last two arguments matters: a float and a bool convert to each other
         // implicitly, so the compiler may not report a swap.
         return makeAutoPtr<SamplingFocusElement>(d.name, d.multiplier, d.divideByPasses);
     }},
};

// Stops the build when a row is added or removed without this number being changed as well.
static_assert(std::size(ELEMENT_TYPES) == 28);

// Equal lengths, and equal code units once A to Z are folded to a to z.
bool sameTypeName(String const& text, char const* const name) {
    // Only the 26 ASCII capitals are folded, whatever the locale; other characters must match
    // exactly.
    auto const fold = [](wchar_t const c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    int index = 0;
    for (; index < text.length(); ++index) {
        // The terminator is tested first, so name is not read past its end when text is longer:
        // "NormalsDotProduct" against "Normals" stops at index 7. The cast to unsigned char keeps
        // a byte above 127 from turning negative as it is widened.
        if (name[index] == '\0' || fold(text[index]) != fold(wchar_t(static_cast<unsigned char>(name[index])))) {
            return false;
        }
    }
    // Rejects a text that is only the beginning of name: "Normals" against "NormalsDotProduct"
    // leaves the loop at index 7, where name still holds 'D'.
    return name[index] == '\0';
}

} // namespace

SharedPtr<IRenderElement> createRenderElement(RenderElementData const& data) {
    for (ElementType const& type : ELEMENT_TYPES) {
        if (sameTypeName(data.typeName, type.name)) {
            AutoPtr<Abstract::RenderElement> element = type.make(data);
            // This has to happen while the concrete type is at hand, because IRenderElement offers
            // no such setter, and before worker threads can read the flags. The other flag bits
            // are kept: a colour-mapped element goes from 1 to 5.
            element->setEverySample(data.everySample);
            // Ownership moves from the AutoPtr into the shared pointer, so the element is not
            // copied.
            return SharedPtr<IRenderElement>(std::move(element));
        }
    }
    // An unknown type name ends here instead of giving a null pointer, so callers get an element
    // or an exception.
    STOP;
}

} // namespace Tessra
