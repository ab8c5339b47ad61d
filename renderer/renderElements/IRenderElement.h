#pragma once

#include "base/common/Object.h"
#include "base/string/String.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

class IResourceManager;
class ShadeContext;
class XmlWriterNode;
struct ShadeResult;

// The flag word of a render element.
enum RenderElementFlag : std::uint32_t {
    // The shading step clamps the element's samples like the beauty's, and the readout passes the
    // element through the colour mapping.
    ELEMENT_COLOR_MAPPED = 1,
    // Never evaluated per sample; the frame buffer makes its pixels itself.
    ELEMENT_VIRTUAL = 2,
    // Evaluated on every camera sample; otherwise only on the first sample of a pixel.
    ELEMENT_EVERY_SAMPLE = 4,
};

// One image that a render produces beside the beauty. Elements are immutable once made, held
// through SharedPtr<IRenderElement>, and evaluated concurrently by the render's worker threads.
class IRenderElement : public Polymorphic {
public:
    // The instance name.
    virtual String const& getName() const = 0;

    virtual bool isColorMapped() const = 0;

    // Writes the element's own parameters into its scene-file node; false when the element is
    // not to be written.
    virtual bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const = 0;

    // The element's value for one camera sample, in the first three lanes; the fourth lane is
    // left to the caller.
    virtual Rgb getElement(ShadeContext const& context, ShadeResult const& result) = 0;

    // The element's scene-file entry as one line of XML in `out`; false (and `out` untouched)
    // when the element is not written.
    virtual bool saveScn(IResourceManager& manager, String& out) const = 0;

    // The name of the element's accumulation channel in the frame buffer.
    virtual String getIdentifier() const = 0;
};

} // namespace Tessra
