/*
 * Paints a hit in a flat colour that tells what was hit. eval first rules out other contexts and
 * hits without a primitive, then passes the object the mode asks for to a helper. Type modes use
 * fixed colours, while names, addresses and ids are hashed so that different values tend to look
 * different. Two values can still share a colour, since just 24 bits of the hash are used.
 */
#include "renderer/materials/maps/DebugShader.h"

#include "base/common/Exception.h"
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/bsdf/LambertBsdf.h"
#include "renderer/materials/bsdf/NoBsdf.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"

#include <typeinfo>

namespace Tessra {

namespace {

constexpr Rgb BLACK(0.f, 0.f, 0.f);
constexpr Rgb RED(1.f, 0.f, 0.f);
constexpr Rgb GREEN(0.f, 1.f, 0.f);
constexpr Rgb BLUE(0.f, 0.f, 1.f);

// A 64-bit FNV-style byte hash, each step followed by an xorshift.
class ByteHash {
public:
    // The byte enters both halves of the state before the multiplication, which wraps modulo 2^64.
    // The shifts then carry high bits back down, which matters because hashColor reads only the
    // lowest ones.
    void addByte(std::uint64_t const byte) {
        mValue = (mValue ^ byte ^ (byte << 32)) * 1099511628211ull;
        mValue ^= mValue >> 12;
        mValue ^= mValue << 25;
        mValue ^= mValue >> 27;
    }

    // The value's bytes, least significant first.
    void addLittleEndian(std::uint64_t const value, int const byteCount) {
        for (int i = 0; i < byteCount; ++i) {
            addByte((value >> (8 * i)) & 0xffu);
        }
    }

    std::uint64_t value() const { return mValue; }

private:
    std::uint64_t mValue = 14695981039346656037ull;
};

// The three low bytes of the hash of the value's 8 bytes.
Rgb hashColor(std::uint64_t const value) {
    ByteHash hash;
    hash.addLittleEndian(value, 8);
    std::uint64_t const h = hash.value();
    // Bits 0 to 7 become red, 8 to 15 green and 16 to 23 blue, so low bits 0x80FF00 give (0, 1,
    // 0.502).
    return Rgb(float(h & 0xffu) / 255.f, float((h >> 8) & 0xffu) / 255.f, float((h >> 16) & 0xffu) / 255.f);
}

// The hash of the name's 32-bit code units, each little-endian.
std::uint64_t hashName(String const& name) {
    ByteHash hash;
    wchar_t const* const units = name.wideStr();
    // An empty name adds nothing and returns the starting value, so all materials with empty names
    // share one colour.
    for (int i = 0; i < name.length(); ++i) {
        hash.addLittleEndian(std::uint32_t(units[i]), 4);
    }
    return hash.value();
}

Rgb primitiveTypeColor(Abstract::Primitive const& primitive) {
    // typeid compares the exact class, so a class derived from Triangle would be red. The material
    // and BSDF helpers use dynamic_cast and count derived classes as matches.
    std::type_info const& type = typeid(primitive);
    if (type == typeid(Triangle)) {
        return GREEN;
    }
    if (type == typeid(AnimatedTriangle)) {
        return BLUE;
    }
    return RED;
}

Rgb materialTypeColor(Abstract::Material const& material) {
    if (dynamic_cast<NativeMtl const*>(&material)) {
        return GREEN;
    }
    if (dynamic_cast<LayeredMtl const*>(&material)) {
        return BLUE;
    }
    return RED;
}

Rgb bsdfTypeColor(Abstract::Bsdf const& bsdf) {
    if (dynamic_cast<LambertBsdf const*>(&bsdf)) {
        return GREEN;
    }
    if (dynamic_cast<NoBsdf const*>(&bsdf)) {
        return BLUE;
    }
    return RED;
}

} // namespace

Rgb DebugShader::eval(IShadeContext const& context) const {
    // The exact type test is what makes the static_cast below valid; a class derived from
    // ShadeContext is turned away as well.
    if (typeid(context) != typeid(ShadeContext)) {
        return BLACK;
    }
    auto const& hit = static_cast<ShadeContext const&>(context);
    // This comes before the switch, so the material and instance modes are black without a
    // primitive too, and a mode out of range reaches STOP only on a hit that has one.
    if (!hit.primitive) {
        return BLACK;
    }
    switch (mode) {
    case PRIMITIVE_TYPE:
        return primitiveTypeColor(*hit.primitive);
    case MATERIAL_TYPE:
        return hit.material ? materialTypeColor(*hit.material) : BLACK;
    case BSDF_TYPE:
        return hit.material && hit.material->bsdf ? bsdfTypeColor(*hit.material->bsdf) : BLACK;
    case MATERIAL_NAME:
        return hit.material ? hashColor(hashName(hit.material->name())) : BLACK;
    case PRIMITIVE_IDENTITY:
        // The colour follows the object's address, so it holds while the primitive stays in place
        // and can differ from one run to the next.
        return hashColor(std::uint64_t(reinterpret_cast<std::uintptr_t>(hit.primitive)));
    case INSTANCE:
        return hit.instance ? hashColor(hit.instance->getId()) : BLACK;
    default:
        STOP;
    }
}

} // namespace Tessra
