/*
 * Holds the defaults that elements share and builds their scene-file entry: saveScn lets the
 * subclass fill the node through saveScnAdditional, then adds the class and instance names.
 */
#include "renderer/renderElements/RenderElement.h"

#include "base/xml/XmlWriterNode.h"

namespace Tessra::Abstract {

RenderElement::RenderElement(String const& className, String const& name, std::uint32_t const flags)
    : flags(flags), name(name), className(className) {}

bool RenderElement::saveScnAdditional(IResourceManager&, XmlWriterNode&) const {
    return true;
}

bool RenderElement::saveScn(IResourceManager& manager, String& out) const {
    XmlWriterNode node("renderElement", String());
    if (!saveScnAdditional(manager, node)) {
        return false;
    }
    node.addAttribute("class", className);
    node.addAttribute("instanceName", name);
    out = node.toString(false);
    return true;
}

String RenderElement::getIdentifier() const {
    return name;
}

void RenderElement::setEverySample(bool const everySample) {
    if (everySample) {
        flags |= ELEMENT_EVERY_SAMPLE;
    } else {
        // The cast makes the complement a 32-bit unsigned mask that clears this one bit: flags 5
        // become 1.
        flags &= ~std::uint32_t(ELEMENT_EVERY_SAMPLE);
    }
}

} // namespace Tessra::Abstract
