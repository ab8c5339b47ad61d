#pragma once

#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"

#include <cstddef>
#include <cstdint>

namespace Tessra {

// A colour per primitive, geometry group, instance, material or source node, made from a hash of
// its identity.
class IdElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Id";

    IdElement(String const& name, RenderElementData::IdType idType);

    // Writes the id type's word, or "[ERROR]" for a value outside the list.
    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    // Throws STOP on a hit when the id type is outside the list.
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

    // The byte-wise hash of the colours, continuing from `start`.
    static std::uint64_t hashBytes(unsigned char const* bytes, std::size_t count,
                                   std::uint64_t start = 0xcbf29ce484222325ull) noexcept;
    // The colour of a key: its hash over its eight little-endian bytes, one byte per channel.
    static Rgb colorOfKey(std::uint64_t key) noexcept;

private:
    RenderElementData::IdType idType;
};

} // namespace Tessra
