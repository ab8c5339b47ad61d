/*
 * Computes a black-and-white checker in three dimensions from the mapped coordinates of a point.
 * The constructor reads the one setting, the size. checker() turns the point's cell numbers into 1
 * or 0, which serves as both the colour and the mono value.
 */
#include "standalone/maps/CheckerMap.h"

#include "base/math/Float4.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/UnsetFloat.h"

#include <smmintrin.h>

namespace Tessra {

CheckerMap::CheckerMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper)
    : MapBase(L"CheckerMap", mapper), mSize(UNSET_FLOAT) {
    validator.validateChildren(element, {
                                            {L"size", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);
    readFloatChild(element, L"size", mSize);
}

// An even sum of the cell numbers gives white. With size 1, (0.3, 0.1, 0) scales to (1.1, 0.7,
// 0.5) and rounds to cells 1, 1 and 0, so white; (0.3, -0.1, 0) gives cells 1, 0 and 0, so black.
float CheckerMap::checker(IShadeContext const& context) const {
    Pos const uvw = mapper().computeUvw(context);
    Float4 const scaled = Float4(2.f) * (Float4(mSize) * Float4(uvw.x, uvw.y, uvw.z, 0.f)) + Float4(0.5f);
    // Nearest integers, halves to even (the default rounding); a coordinate that is not a number
    // gives the even integer 0x80000000.
    alignas(16) std::int32_t cells[4];
    // This store requires the 16-byte alignment of cells.
    _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_cvtps_epi32(scaled));
    // Masking the low bit also works for negative cells, where a remainder by 2 could give -1. The
    // fourth lane is padding and stays out of the sum.
    std::int32_t const parity = (cells[0] & 1) + (cells[1] & 1) + (cells[2] & 1);
    return (parity & 1) == 0 ? 1.f : 0.f;
}

Rgb CheckerMap::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return Rgb(checker(context));
}

float CheckerMap::evalMono(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return checker(context);
}

Dir CheckerMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool CheckerMap::writeElement(MapWriter& writer) const {
    // The element has no "uvMap": only the default mapping can be written.
    if (!writer.hasDefaultMapper()) {
        return false;
    }
    writer.classWord(L"checker");
    writer.value(L"size", mSize);
    return true;
}

} // namespace Tessra
