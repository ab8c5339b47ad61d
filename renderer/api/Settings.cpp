/*
 * Implements the tagged value that carries one setting, and the queries that derive render
 * parameters from the settings. Numbers and flags share one 32-bit scalar, while vectors and text
 * have fields of their own. Each make function writes its field and the type tag together, and
 * each getter checks that tag before it reads. The queries further down resolve special values
 * such as 0, so callers need not interpret them.
 */
#include "renderer/api/Settings.h"

#include "base/common/Exception.h"
#include "base/system/Utils.h"
#include "base/thread/ThreadUtils.h"

#include <algorithm>
#include <bit>
#include <chrono>

namespace Tessra {

Exception Exception::propertyTypeMismatch(String const& name, String const& held, String const& asked) {
    return Exception("Property " + name + " is " + held + ", not " + asked);
}

namespace Abstract {

using Property = Settings::Property;

Property Property::makeInt(std::int32_t const value) noexcept {
    Property result;
    result.scalar = static_cast<std::uint32_t>(value);
    result.type = PropertyType::INT;
    return result;
}

Property Property::makeFloat(float const value) noexcept {
    Property result;
    result.scalar = std::bit_cast<std::uint32_t>(value);
    result.type = PropertyType::FLOAT;
    return result;
}

Property Property::makeBool(bool const value) noexcept {
    Property result;
    result.scalar = value ? 1u : 0u;
    result.type = PropertyType::BOOL;
    return result;
}

Property Property::makeVec3(float const x, float const y, float const z) noexcept {
    Property result;
    result.vector = Float4(x, y, z, 0.f);
    result.type = PropertyType::VEC3;
    return result;
}

Property Property::makeStr(String const& value) {
    Property result;
    result.text = value;
    result.type = PropertyType::STR;
    return result;
}

// Types must match exactly: an INT asked for as FLOAT throws instead of being converted.
void Property::checkAccess(PropertyType const asked) const {
    if (type != asked) {
        // A value carries neither the id nor the name of its setting.
        throw Exception::propertyTypeMismatch("value", Detail::enumToString(type), Detail::enumToString(asked));
    }
}

std::int32_t Property::getInt() const {
    checkAccess(PropertyType::INT);
    return static_cast<std::int32_t>(scalar);
}

float Property::getFloat() const {
    checkAccess(PropertyType::FLOAT);
    return std::bit_cast<float>(scalar);
}

bool Property::getBool() const {
    checkAccess(PropertyType::BOOL);
    // Only the low byte counts: 0x02 reads as true, 0x100 as false. Equality applies the same
    // rule.
    return (scalar & 0xFFu) != 0;
}

Float4 Property::getVec3() const {
    checkAccess(PropertyType::VEC3);
    return vector;
}

Property::operator String() const {
    checkAccess(PropertyType::STR);
    return text;
}

bool operator==(Property const& a, Property const& b) noexcept {
    if (a.type != b.type) {
        return false;
    }
    switch (a.type) {
    case PropertyType::INT:
        return a.scalar == b.scalar;
    case PropertyType::FLOAT:
        // Comparing as floats rather than bits makes 0.0 equal to -0.0 and a NaN unequal even to
        // itself.
        return std::bit_cast<float>(a.scalar) == std::bit_cast<float>(b.scalar);
    case PropertyType::BOOL:
        return ((a.scalar & 0xFFu) != 0) == ((b.scalar & 0xFFu) != 0);
    case PropertyType::VEC3:
        return a.vector[0] == b.vector[0] && a.vector[1] == b.vector[1] && a.vector[2] == b.vector[2];
    case PropertyType::STR:
        return a.text == b.text;
    case PropertyType::NONE:
        return true;
    }
    return false;
}

// An end of 0 stands for the image's own edge, separately per axis: with a width of 1920, endX 0
// becomes 1920 while a non-zero endY is kept.
Bucket Settings::getRenderRegion() const {
    std::int32_t endX = value<SettingId::ImageRegionEndX>();
    std::int32_t endY = value<SettingId::ImageRegionEndY>();
    if (endX == 0) {
        endX = value<SettingId::ImageWidth>();
    }
    if (endY == 0) {
        endY = value<SettingId::ImageHeight>();
    }
    std::int32_t const startX = value<SettingId::ImageRegionStartX>();
    std::int32_t const startY = value<SettingId::ImageRegionStartY>();
    return Bucket(Pixel(startX, startY), Pixel(endX, endY));
}

Pixel Settings::getImageSize() const {
    return Pixel(value<SettingId::ImageWidth>(), value<SettingId::ImageHeight>());
}

int Settings::getNumWorkerThreads() const {
    return numWorkerThreads(value<SettingId::SystemNumThreads>(), Utils::getLogicalProcessorCount());
}

// A request of 0 takes every processor, a negative one leaves that many free, and a positive one
// is capped at the count. With 8 processors, -2 gives 6, -20 gives 1 and 12 gives 8. The result is
// at least 1, even for a processor count of 0.
int Settings::numWorkerThreads(std::int32_t const requested, int const processors) noexcept {
    int const available = std::max(1, processors);
    if (requested == 0) {
        return available;
    }
    if (requested < 0) {
        return std::max(1, available + std::max(requested, -available));
    }
    return std::min(requested, available);
}

std::uint32_t Settings::getRandomSeed() const {
    std::int32_t const seed = value<SettingId::SystemRandomSeed>();
    if (seed != 0) {
        // A non-zero setting is used bit for bit, so -1 becomes 0xFFFFFFFF; only generated seeds
        // have the top bit cleared.
        return std::uint32_t(seed);
    }
    unsigned char bytes[4];
    if (!Utils::secureRandom(bytes, 4)) {
        // Without the system's generator the clock still gives every frame another seed.
        auto const ticks = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        // The shift folds the upper half of the ticks into the lower, so both affect the seed; the
        // mask keeps 31 bits.
        return std::uint32_t(ticks ^ (ticks >> 32)) & 0x7FFFFFFFu;
    }
    return std::bit_cast<std::uint32_t>(bytes) & 0x7FFFFFFFu;
}

} // namespace Abstract

} // namespace Tessra
