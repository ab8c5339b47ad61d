#pragma once

#include "renderer/renderElements/IRenderElement.h"

#include <cstdint>

namespace Tessra::Abstract {

// What every render element shares: the instance name, the class name that the scene file
// carries, and the flag word. Implements everything but getElement.
class RenderElement : public IRenderElement {
public:
    RenderElement(String const& className, String const& name, std::uint32_t flags);

    String const& getName() const override { return name; }
    bool isColorMapped() const override { return hasFlag(ELEMENT_COLOR_MAPPED); }
    // Writes nothing; true.
    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    bool saveScn(IResourceManager& manager, String& out) const override;
    // The instance name.
    String getIdentifier() const override;

    std::uint32_t getFlags() const { return flags; }
    bool hasFlag(RenderElementFlag const flag) const { return (flags & flag) != 0; }
    bool isVirtual() const { return hasFlag(ELEMENT_VIRTUAL); }
    String const& getClassName() const { return className; }

    // Sets or clears ELEMENT_EVERY_SAMPLE. Only the factory calls it, before the element is
    // shared.
    void setEverySample(bool everySample);

protected:
    std::uint32_t flags;
    String name;
    String className;
};

} // namespace Tessra::Abstract
