/*
 * Turns the identity of what a camera ray hit into a flat colour. getElement reduces the chosen
 * identity to a 64-bit key, and colorOfKey hashes that key and takes the low three bytes of the
 * hash as red, green and blue. Material names pass through the same byte hash beforehand to become
 * a key. Equal keys give equal colours, but with only 24 bits of colour two different keys can
 * share one.
 */
#include "renderer/renderElements/IdElement.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/settingIds/EnumDefinition.h"

#include <cstdint>

namespace Tessra {

namespace {

// The hash of a material name over its UTF-32 code units, four little-endian bytes each.
std::uint64_t nameKey(String const& text) {
    // With a count of 0 the null pointer is not read, and the call returns the default start value
    // that seeds the chain.
    std::uint64_t h = IdElement::hashBytes(nullptr, 0);
    for (int index = 0; index < text.length(); ++index) {
        std::uint32_t const unit = std::uint32_t(text[index]);
        unsigned char const bytes[4] = {static_cast<unsigned char>(unit), static_cast<unsigned char>(unit >> 8),
                                        static_cast<unsigned char>(unit >> 16), static_cast<unsigned char>(unit >> 24)};
        h = IdElement::hashBytes(bytes, 4, h);
    }
    return h;
}

} // namespace

IdElement::IdElement(String const& name, RenderElementData::IdType const idType)
    : RenderElement(NAME, name, 0), idType(idType) {}

bool IdElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    node.setValue(Detail::enumToString(idType));
    return true;
}

std::uint64_t IdElement::hashBytes(unsigned char const* const bytes, std::size_t const count,
                                   std::uint64_t const start) noexcept {
    std::uint64_t h = start;
    for (std::size_t index = 0; index < count; ++index) {
        std::uint64_t const b = bytes[index];
        // The byte is placed in both 32-bit halves before the product, which wraps modulo 2^64. As
        // h is the only state carried on, hashing in pieces gives the same result as hashing in
        // one run.
        std::uint64_t t = (h ^ (b + (b << 32))) * 0x100000001b3ull;
        t ^= t >> 12;
        t ^= t << 25;
        t ^= t >> 27;
        h = t;
    }
    return h;
}

Rgb IdElement::colorOfKey(std::uint64_t const key) noexcept {
    unsigned char bytes[8];
    for (int index = 0; index < 8; ++index) {
        bytes[index] = static_cast<unsigned char>(key >> (8 * index));
    }
    std::uint64_t const c = hashBytes(bytes, 8);
    return Rgb(float(c & 0xff) / 255.f, float((c >> 8) & 0xff) / 255.f, float((c >> 16) & 0xff) / 255.f);
}

Rgb IdElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return Rgb();
    }
    using IdType = RenderElementData::IdType;
    std::uint64_t key = 0;
    switch (idType) {
    case IdType::PRIMITIVE:
        // The key is an address, so the colours can differ from one run to the next.
        key = reinterpret_cast<std::uintptr_t>(context.primitive);
        break;
    case IdType::GEOMETRY_GROUP:
        // A hit without a group shares key 0, and so its colour, with a group whose id is 0.
        key = context.group ? std::uint64_t(std::int64_t(context.group->id)) : 0;
        break;
    case IdType::INSTANCE:
        key = context.instance ? context.instance->getId() : 0;
        break;
    case IdType::MATERIAL:
        // Materials are told apart by name alone, so two with the same name get one colour.
        key = nameKey(context.material ? context.material->name() : String());
        break;
    case IdType::SOURCE_NODE:
        key = reinterpret_cast<std::uintptr_t>(context.getSourceNode());
        break;
    default:
        STOP;
    }
    return colorOfKey(key);
}

} // namespace Tessra
