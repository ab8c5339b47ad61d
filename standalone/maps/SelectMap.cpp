/*
 * Picks one of several inputs by a 64-bit key taken from the shading point and optionally blends
 * it towards the mean of all inputs. Each evaluation computes the key for the configured mode and
 * reduces it modulo the item count to find the item. For colour and mono the same key also yields
 * the blend weight, so points that share a key share both choice and weight. Nothing is cached
 * between calls, and the members do not change during evaluation. The hashes decide which item a
 * scene object gets, so changing them changes the look of existing scenes.
 */
#include "standalone/maps/SelectMap.h"

#include "base/common/Exception.h"
#include "base/math/Lookup2Mix.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/api/IInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapPoints.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <cstdint>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

constexpr std::uint64_t HASH_START = 0xCBF29CE484222325ULL;
constexpr std::uint64_t HASH_PRIME = 0x100000001B3ULL;
constexpr std::uint32_t FRACTION_SEED = 0x0B123458U;
// Blending towards the mean happens only above this upper bound.
constexpr float MIX_THRESHOLD = 0.000001f;

std::uint64_t hashStep(std::uint64_t h, std::uint64_t const byte) noexcept {
    // The byte goes into both halves, so 0x41 enters as 0x0000004100000041. Multiplication carries
    // only upwards, and the right shifts below bring high bits back down, where the modulo by a
    // small item count needs them.
    h ^= byte ^ (byte << 32);
    h *= HASH_PRIME;
    h ^= h >> 12;
    h ^= h << 25;
    h ^= h >> 27;
    return h;
}

// The 8 bytes of the value, least significant first.
std::uint64_t hashValue(std::uint64_t const value) noexcept {
    std::uint64_t h = HASH_START;
    for (int shift = 0; shift < 64; shift += 8) {
        h = hashStep(h, (value >> shift) & 0xFFU);
    }
    return h;
}

// The name's 32-bit code units, 4 bytes each, least significant first, up to the first zero unit.
std::uint64_t hashName(String const& name) noexcept {
    std::uint64_t h = HASH_START;
    // An empty name runs no step and returns HASH_START, so a material without a name does not
    // share the key 0 of a missing material.
    for (int index = 0; index < name.length() && name[index] != L'\0'; ++index) {
        // Widening to 32 bits makes the letter A contribute the bytes 0x41, 0, 0, 0 whatever the
        // width of the platform's wide character.
        std::uint32_t const unit = static_cast<std::uint32_t>(name[index]);
        for (int shift = 0; shift < 32; shift += 8) {
            h = hashStep(h, (unit >> shift) & 0xFFU);
        }
    }
    return h;
}

} // namespace

SelectMap::SelectMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                     SharedPtr<UvMapper>& mapper)
    : MapBase("SelectMap", mapper) {
    // The minimum of two items also keeps the divisor in chosen() from being zero.
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"mixMin", 0, 1, F::LEAF | F::FLOAT},
                                            {"mixMax", 0, 1, F::LEAF | F::FLOAT},
                                            {"mode", 1, 1, F::LEAF | F::STRING},
                                            {"item", 2, 2147483647, {}},
                                        });
    validator.validateNode(element, F::COMPOUND);
    mItems = readSelectItems(validator, element, parser, mapper);
    XmlReaderNode const& mode = *element.getChild("mode");
    // The mode starts as 0, which is no enumerator, so an unknown word has to be rejected here
    // before computeKey can switch on it.
    if (!readWord(mode.getValue(), mMode)) {
        validator.fail(mode, "Invalid mode. Allowed values:" + allowedWords<Mode>());
    }
    readFloatChild(element, "mixMin", mMixMin);
    readFloatChild(element, "mixMax", mMixMax);
}

std::uint64_t SelectMap::hashBytes(unsigned char const* const bytes, std::size_t const count) noexcept {
    std::uint64_t h = HASH_START;
    for (std::size_t index = 0; index < count; ++index) {
        h = hashStep(h, bytes[index]);
    }
    return h;
}

float SelectMap::keyFraction(std::uint64_t const key) noexcept {
    std::uint32_t const mixed =
        Detail::lookup2Mix(static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), FRACTION_SEED);
    // Dropping 9 bits leaves 23, which a float holds exactly. The largest result is 8388607 /
    // 8388608, so rounding can never produce 1.
    return static_cast<float>(mixed >> 9) / 8388608.f;
}

std::uint64_t SelectMap::computeKey(Mode const mode, IShadeContext const& context) {
    switch (mode) {
    case Mode::Material: {
        if (context.hitType() != HitType::SURFACE) {
            return 0;
        }
        // The cast gives null both for a missing material and for one of another type; either way
        // the key is 0, which selects the first item.
        auto const* const material = dynamic_cast<Abstract::Material const*>(context.getMaterial());
        return material ? hashName(material->name()) : 0;
    }
    case Mode::Instance: {
        IInstance const* const instance = context.getInstance();
        return instance ? hashValue(instance->getId()) : 0;
    }
    case Mode::MaterialId: {
        Abstract::Primitive const* const primitive = context.getPrimitive();
        // The id is used without hashing, so consecutive ids step through the items in order: with
        // three items, id 4 picks item 1. A negative id is sign-extended first, so -1 becomes the
        // largest 64-bit value.
        return primitive ? static_cast<std::uint64_t>(static_cast<std::int64_t>(primitive->getMaterialId())) : 0;
    }
    case Mode::Primitive: {
        Abstract::Primitive const* const primitive = context.getPrimitive();
        // Aligned addresses have equal low bits, so taking them modulo a small count directly
        // could leave some items unused; hashing spreads them.
        return primitive ? hashValue(reinterpret_cast<std::uintptr_t>(primitive)) : 0;
    }
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    STOP;
}

ColorOrMap const& SelectMap::chosen(std::uint64_t const key) const noexcept {
    // Key 7 with three items gives item 1. The returned reference points into mItems, and the
    // evaluators rely on that to recognise the chosen item by its address.
    return mItems[static_cast<int>(key % static_cast<std::uint64_t>(mItems.size()))];
}

float SelectMap::meanWeight(std::uint64_t const key) const noexcept {
    float const r = keyFraction(key);
    // A fraction of 0 gives mixMin and fractions near 1 approach mixMax; with 0.2 and 0.6, a
    // fraction of 0.5 gives a weight of 0.4.
    return r * mMixMax + (1.f - r) * mMixMin;
}

Rgb SelectMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    std::uint64_t const key = computeKey(mMode, context);
    ColorOrMap const& item = chosen(key);
    Rgb const value = item.evalColor(context, cache);
    // Returning early avoids evaluating the other items. Only mixMax is tested, so a positive
    // mixMin alone does not switch blending on, and the negated comparison sends a NaN this way
    // too.
    if (!(mMixMax > MIX_THRESHOLD)) {
        return value;
    }
    float sumR = 0.f;
    float sumG = 0.f;
    float sumB = 0.f;
    for (ColorOrMap const& other : mItems) {
        // Comparing addresses reuses the value already computed, so the chosen item is evaluated
        // once; the loop must therefore go by reference, not by copy.
        Rgb const color = &other == &item ? value : other.evalColor(context, cache);
        sumR += color.r;
        sumG += color.g;
        sumB += color.b;
    }
    float const count = static_cast<float>(mItems.size());
    float const m = meanWeight(key);
    // The mean includes the chosen item itself. With two items of 1 and 0, the first chosen and a
    // weight of 0.5, the result is 1 * 0.5 + 0.5 * 0.5 = 0.75.
    return Rgb(value.r * (1.f - m) + sumR / count * m, value.g * (1.f - m) + sumG / count * m,
               value.b * (1.f - m) + sumB / count * m);
}

float SelectMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    std::uint64_t const key = computeKey(mMode, context);
    ColorOrMap const& item = chosen(key);
    float const value = item.evalMono(context, cache);
    if (!(mMixMax > MIX_THRESHOLD)) {
        return value;
    }
    float sum = 0.f;
    for (ColorOrMap const& other : mItems) {
        sum += &other == &item ? value : other.evalMono(context, cache);
    }
    float const m = meanWeight(key);
    return value * (1.f - m) + sum / static_cast<float>(mItems.size()) * m;
}

Dir SelectMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    return chosen(computeKey(mMode, context)).evalBump(context, cache);
}

bool SelectMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"select");
    writer.uvMap();
    writer.value(L"mixMin", mMixMin, 0.f);
    writer.value(L"mixMax", mMixMax, 0.f);
    writer.word(L"mode", mMode);
    // Items are written in array order because the key selects by index; another order would give
    // objects different items after reading the file back.
    for (int i = 0; i < mItems.size(); ++i) {
        writer.input(L"item", mItems[i], false);
    }
    return true;
}

} // namespace Tessra
