#pragma once

#include "base/common/Object.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/settingIds/SettingId.h"
#include "renderer/structs/Bucket.h"

#include <cstdint>
#include <type_traits>

namespace Tessra {

struct PostProcessData;

// The type code of a setting and of a value read from the settings.
enum class PropertyType : std::int32_t {
    INT = 107,   // 32-bit signed integer; also every enumerated setting (the enumerator's number)
    FLOAT = 207, // single precision
    BOOL = 307,
    VEC3 = 407,  // three floats x, y, z
    STR = 507,   // a String
    NONE = 666,  // no value: the limits of a setting without limits, a text a serializer can't read
};

// The type names of messages: Detail::enumToString(type) gives "int", "float", "bool", "vec3" or
// "str", and "[ERROR]" for any other code.
template <>
struct EnumDefinition<PropertyType> {
    static constexpr EnumDefinitionPair<PropertyType> PAIRS[] = {
        {PropertyType::INT, L"int"},
        {PropertyType::FLOAT, L"float"},
        {PropertyType::BOOL, L"bool"},
        {PropertyType::VEC3, L"vec3"},
        {PropertyType::STR, L"str"},
    };
};

namespace Abstract {

// The settings object of the host application. The core asks for every setting by its numeric id
// and checks the type of the answer before it reads the value; the schema of the settings (ids,
// names, defaults, limits) is the descriptor registry (PropertyDescriptor). A host implements get
// and set; code of the core names a built-in setting by SettingId and reads it with value<Id>(),
// which does both the id and the type check.
class Settings : public Polymorphic {
public:
    // One typed value. Exactly one of scalar, text and vector holds the value, as `type` says; a
    // Property of type NONE holds nothing. Every read goes through checkAccess first.
    class Property {
    public:
        // The value of an int (signed), float or bool Property; a bool is the lowest byte, non-zero
        // meaning true.
        std::uint32_t scalar = 0;
        // The value of a str Property; empty in Properties of the other types.
        String text;
        // x, y and z of a vec3 Property in the first three lanes; the fourth lane carries nothing.
        Float4 vector;
        PropertyType type = PropertyType::NONE;

        // The Property without a value (type NONE).
        Property() noexcept = default;

        static Property makeInt(std::int32_t value) noexcept;
        static Property makeFloat(float value) noexcept;
        static Property makeBool(bool value) noexcept;
        static Property makeVec3(float x, float y, float z) noexcept;
        static Property makeStr(String const& value);

        // Returns when the Property is of the asked type; throws the type-mismatch Exception
        // otherwise, naming the held and the asked type.
        void checkAccess(PropertyType asked) const;

        // checkAccess with the type of the value, then the value.
        std::int32_t getInt() const;
        float getFloat() const;
        bool getBool() const;
        Float4 getVec3() const;
        operator String() const;

        // The value as T, by the getter of T's type: std::int32_t, float, bool, Float4 (vec3),
        // String, or an enumeration, read as the int it is stored as.
        template <typename T>
        T as() const;
        // The Property of the value's type; an enumeration becomes the int of its number.
        template <typename T>
        static Property of(T const& value);

        // Properties of different types differ. Of one type: ints by value, floats by the
        // floating-point == (NaN equals nothing, 0 equals -0), bools by truth, vec3 when x, y and z
        // are equal (the fourth lane is ignored), texts by code units; two values of type NONE are
        // equal.
        friend bool operator==(Property const& a, Property const& b) noexcept;
        friend bool operator!=(Property const& a, Property const& b) noexcept { return !(a == b); }
    };

    // The current value of the setting with that id, of the type of the setting's descriptor. The
    // core asks only for ids of registered descriptors.
    virtual Property get(int id) const = 0;

    // Stores a new value for the setting with that id. The implementation checks the type and,
    // for int and float settings, the limits of the descriptor, and throws Exception to refuse.
    virtual void set(int id, Property const& value) = 0;

    // The value of a built-in setting as the type of the setting (SettingType), read through get
    // and the type check: settings.value<SettingId::ShadingMaxRayDepth>().
    template <SettingId Id>
    SettingType<Id> value() const {
        return get(settingNumber(Id)).template as<SettingType<Id>>();
    }
    // Stores a value of the setting's type through set.
    template <SettingId Id>
    void setValue(SettingType<Id> const& newValue) {
        set(settingNumber(Id), Property::of(newValue));
    }
    // get and set by id, for a Property whose type the caller checks or wants refused.
    Property property(SettingId const id) const { return get(settingNumber(id)); }
    void setProperty(SettingId const id, Property const& newValue) { set(settingNumber(id), newValue); }

    // The render region: start (image.region.startX, image.region.startY), end
    // (image.region.endX, image.region.endY), an end of 0 standing for the image width or height.
    // The values are returned as the settings hold them, without further checks.
    Bucket getRenderRegion() const;

    // (image.width, image.height).
    Pixel getImageSize() const;

    // The seed of the frame's random samplers: "system.randomSeed", or, when that is 0, 31 bits
    // from the system's secure generator, so that every frame then starts from another seed.
    std::uint32_t getRandomSeed() const;

    // The number of workers a frame uses in parallel: "system.numThreads" on the logical
    // processors of the machine, by numWorkerThreads.
    int getNumWorkerThreads() const;
    // `requested` capped at `processors`; 0 gives `processors`; a negative value leaves that many
    // processors free, but at least one worker is used.
    static int numWorkerThreads(std::int32_t requested, int processors) noexcept;

    // The post-processing parameters from the "colorMap.*" settings and "denoise.blendAmount";
    // throws as get and the type check do.
    PostProcessData getPostProcessData() const;
};

template <typename T>
T Settings::Property::as() const {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return getInt();
    } else if constexpr (std::is_same_v<T, float>) {
        return getFloat();
    } else if constexpr (std::is_same_v<T, bool>) {
        return getBool();
    } else if constexpr (std::is_same_v<T, Float4>) {
        return getVec3();
    } else if constexpr (std::is_same_v<T, String>) {
        return String(*this);
    } else {
        static_assert(std::is_enum_v<T>, "a setting holds an int, float, bool, vec3, text or enumeration");
        return static_cast<T>(getInt());
    }
}

template <typename T>
Settings::Property Settings::Property::of(T const& value) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return makeInt(value);
    } else if constexpr (std::is_same_v<T, float>) {
        return makeFloat(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return makeBool(value);
    } else if constexpr (std::is_same_v<T, Float4>) {
        return makeVec3(value[0], value[1], value[2]);
    } else if constexpr (std::is_same_v<T, String>) {
        return makeStr(value);
    } else {
        static_assert(std::is_enum_v<T>, "a setting holds an int, float, bool, vec3, text or enumeration");
        return makeInt(static_cast<std::int32_t>(value));
    }
}

} // namespace Abstract

} // namespace Tessra
