/*
 * Tests the typed property value and the queries that the settings interface builds on top of
 * single reads. The property tests go through the held types against the asked ones, the raw
 * storage of a bool, and equality. The region and image size tests run against a small map-backed
 * settings class, which records each id it is asked for and throws for an id it does not hold, so
 * they can check both the results and which settings were read, in which order.
 */
#include "renderer/api/Settings.h"

#include "base/common/Exception.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <vector>

namespace {

using Tessra::Bucket;
using Tessra::Exception;
using Tessra::Pixel;
using Tessra::SettingId;
using Tessra::PropertyType;
using Tessra::String;
using Property = Tessra::Abstract::Settings::Property;

// The types that can be asked for. NONE is left out, as it only marks a property that holds no
// value.
constexpr PropertyType TYPES[] = {PropertyType::INT, PropertyType::FLOAT, PropertyType::BOOL, PropertyType::VEC3,
                                  PropertyType::STR};

// Gives a property that holds the type, with an arbitrary value. NONE leaves the switch and gives
// the default property. There is no default label, so a compiler that warns about switches can
// point out a type added later.
Property withType(PropertyType const type) {
    switch (type) {
    case PropertyType::INT:
        return Property::makeInt(1);
    case PropertyType::FLOAT:
        return Property::makeFloat(1.f);
    case PropertyType::BOOL:
        return Property::makeBool(true);
    case PropertyType::VEC3:
        return Property::makeVec3(1.f, 2.f, 3.f);
    case PropertyType::STR:
        return Property::makeStr("text");
    case PropertyType::NONE:
        break;
    }
    return Property();
}

// The words that the exception messages use for the types, so they must match the tested code
// letter by letter. A property without a type appears there as "[ERROR]".
char const* nameOf(PropertyType const type) {
    switch (type) {
    case PropertyType::INT:
        return "int";
    case PropertyType::FLOAT:
        return "float";
    case PropertyType::BOOL:
        return "bool";
    case PropertyType::VEC3:
        return "vec3";
    case PropertyType::STR:
        return "str";
    case PropertyType::NONE:
        break;
    }
    return "[ERROR]";
}

// Gives the message of the refusal, or an empty string when the access passes. A refusal that
// fails to come therefore shows up as a text mismatch in the caller.
String messageOfCheckAccess(Property const& value, PropertyType const asked) {
    try {
        value.checkAccess(asked);
    } catch (Exception const& e) {
        return e.getMessage();
    }
    return String();
}

TEST(SettingsPropertyTest, TypeCodesAreTheFixedNumbers) {
    EXPECT_EQ(static_cast<int>(PropertyType::INT), 107);
    EXPECT_EQ(static_cast<int>(PropertyType::FLOAT), 207);
    EXPECT_EQ(static_cast<int>(PropertyType::BOOL), 307);
    EXPECT_EQ(static_cast<int>(PropertyType::VEC3), 407);
    EXPECT_EQ(static_cast<int>(PropertyType::STR), 507);
    EXPECT_EQ(static_cast<int>(PropertyType::NONE), 666);
    EXPECT_EQ(Property().type, PropertyType::NONE);
}

// Every held type against every asked type, the value without a type included.
TEST(SettingsPropertyTest, CheckAccessPassesOnlyTheHeldType) {
    // Six held types against five asked ones make 30 pairs: 5 must pass and the other 25 must
    // throw.
    constexpr PropertyType HELD[] = {PropertyType::INT, PropertyType::FLOAT, PropertyType::BOOL,
                                     PropertyType::VEC3, PropertyType::STR, PropertyType::NONE};
    for (PropertyType const held : HELD) {
        for (PropertyType const asked : TYPES) {
            SCOPED_TRACE((String(nameOf(held)) + " asked as " + nameOf(asked)).asciiStr());
            Property const value = withType(held);
            if (held == asked) {
                EXPECT_NO_THROW(value.checkAccess(asked));
            } else {
                // For a property without a type asked as an int, the text is "Property value is
                // [ERROR], not int".
                EXPECT_EQ(messageOfCheckAccess(value, asked),
                          String("Property value is ") + nameOf(held) + ", not " + nameOf(asked));
            }
        }
    }
}

TEST(SettingsPropertyTest, TypedReadsCheckTheTypeFirst) {
    EXPECT_EQ(Property::makeInt(-5).getInt(), -5);
    EXPECT_EQ(Property::makeInt(std::numeric_limits<std::int32_t>::min()).getInt(),
              std::numeric_limits<std::int32_t>::min());
    // Exact comparison is right here, since the same float is stored and read back with no
    // arithmetic in between.
    EXPECT_EQ(Property::makeFloat(-6.07f).getFloat(), -6.07f);
    EXPECT_TRUE(Property::makeBool(true).getBool());
    EXPECT_FALSE(Property::makeBool(false).getBool());
    Tessra::Float4 const v = Property::makeVec3(1.f, -2.f, 3.5f).getVec3();
    EXPECT_EQ(v[0], 1.f);
    EXPECT_EQ(v[1], -2.f);
    EXPECT_EQ(v[2], 3.5f);
    // Text is read through the conversion to String, which checks the type as the getters do: the
    // same conversion of an int is expected to throw below.
    EXPECT_EQ(String(Property::makeStr("C:/RadCache.rch")), String("C:/RadCache.rch"));
    EXPECT_EQ(String(Property::makeStr("")), String());

    // The text looks like a number, but a read does not convert between types, so asking for an
    // int must throw.
    Property const text = Property::makeStr("640");
    EXPECT_THROW(text.getInt(), Exception);
    EXPECT_THROW(Property::makeInt(1).getFloat(), Exception);
    EXPECT_THROW(Property::makeFloat(1.f).getBool(), Exception);
    EXPECT_THROW(Property::makeBool(true).getVec3(), Exception);
    EXPECT_THROW(String(Property::makeInt(1)), Exception);
    EXPECT_THROW(Property().getInt(), Exception);
    // A refused read leaves the value as it was.
    EXPECT_EQ(text.type, PropertyType::STR);
    EXPECT_EQ(text.text, String("640"));
}

// A bool is the lowest byte of the word, any non-zero byte meaning true.
TEST(SettingsPropertyTest, BoolIsTheLowestByte) {
    Property value = Property::makeBool(false);
    // The word is written directly, to reach patterns besides those of makeBool. 0x100 has a
    // lowest byte of 0, so it reads as false although the word is not zero.
    value.scalar = 0x100;
    EXPECT_FALSE(value.getBool());
    value.scalar = 0x2;
    EXPECT_TRUE(value.getBool());
    // Equality of bools goes by their truth: a lowest byte of 2 equals makeBool(true), and 0xFF00,
    // whose lowest byte is 0, equals makeBool(false).
    EXPECT_EQ(value, Property::makeBool(true));
    value.scalar = 0xFF00;
    EXPECT_EQ(value, Property::makeBool(false));
}

TEST(SettingsPropertyTest, EqualityFollowsTheType) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    Property vectorWithLane3 = Property::makeVec3(1.f, 2.f, 3.f);
    // Only the fourth lane differs from what makeVec3 is given. A vec3 has three components, so
    // this lane must not take part in the comparison.
    vectorWithLane3.vector = Tessra::Float4(1.f, 2.f, 3.f, 99.f);
    struct Case {
        char const* what;
        Property a;
        Property b;
        bool equal;
    };
    // Floats compare as numbers, not as bits: 0 equals -0, and a NaN does not equal itself. The
    // type is compared too, so an int 0 and a float 0, which share one bit pattern, are different.
    Case const cases[] = {
        {"same int", Property::makeInt(7), Property::makeInt(7), true},
        {"other int", Property::makeInt(7), Property::makeInt(-7), false},
        {"same float", Property::makeFloat(0.33f), Property::makeFloat(0.33f), true},
        {"zero and minus zero", Property::makeFloat(0.f), Property::makeFloat(-0.f), true},
        {"NaN", Property::makeFloat(nan), Property::makeFloat(nan), false},
        {"bools", Property::makeBool(true), Property::makeBool(false), false},
        {"vec3, lane 3 differs", Property::makeVec3(1.f, 2.f, 3.f), vectorWithLane3, true},
        {"vec3, z differs", Property::makeVec3(1.f, 2.f, 3.f), Property::makeVec3(1.f, 2.f, 4.f), false},
        {"same text", Property::makeStr("a b"), Property::makeStr("a b"), true},
        {"prefix text", Property::makeStr("ab"), Property::makeStr("abc"), false},
        {"case of text", Property::makeStr("ab"), Property::makeStr("AB"), false},
        {"int and float of one bit pattern", Property::makeInt(0), Property::makeFloat(0.f), false},
        {"int and bool", Property::makeInt(1), Property::makeBool(true), false},
        {"no values", Property(), Property(), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both orders are tried, and != as well, so that the operators are symmetric and agree
        // with each other.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

// The named form of the message puts the property's name where checkAccess says "value"; the held
// type comes first, then the asked one.
TEST(SettingsPropertyTest, TypeMismatchMessage) {
    Exception const e = Exception::propertyTypeMismatch("image.width", "str", "int");
    EXPECT_EQ(e.getMessage(), String("Property image.width is str, not int"));
}

// A host's settings that hold only the values given (any other id throws), and the ids in the order
// they were asked for.
class GivenSettings : public Tessra::Abstract::Settings {
public:
    explicit GivenSettings(std::map<SettingId, Property> values) : mValues(std::move(values)) {}

    // Notes the id before looking it up, so that a request that ends in the exception is recorded
    // too.
    Property get(int const id) const override {
        mAsked.push_back(SettingId(id));
        auto const found = mValues.find(SettingId(id));
        if (found == mValues.end()) {
            throw Exception("unknown setting");
        }
        return found->second;
    }

    // Adds the value or replaces the one held, with no check of its type, which lets a test plant
    // a value of the wrong type. Writes are not recorded among the ids asked for.
    void set(int const id, Property const& value) override { mValues[SettingId(id)] = value; }

    std::vector<SettingId> const& asked() const { return mAsked; }

private:
    std::map<SettingId, Property> mValues;
    // Mutable because get is const but has to record its calls.
    mutable std::vector<SettingId> mAsked;
};

// Holds exactly the six settings that the region and the image size are made of, so a read of any
// other id throws.
GivenSettings imageSettings(int width, int height, int startX, int startY, int endX, int endY) {
    return GivenSettings({{SettingId::ImageWidth, Property::makeInt(width)},
                        {SettingId::ImageHeight, Property::makeInt(height)},
                        {SettingId::ImageRegionStartX, Property::makeInt(startX)},
                        {SettingId::ImageRegionStartY, Property::makeInt(startY)},
                        {SettingId::ImageRegionEndX, Property::makeInt(endX)},
                        {SettingId::ImageRegionEndY, Property::makeInt(endY)}});
}

// Each axis falls back on its own: with a 640 x 480 image, an end of (0, 300) becomes (640, 300),
// and an end of (300, 0) becomes (300, 480). A start of 0 is an ordinary coordinate.
TEST(SettingsRenderRegionTest, EndOfZeroStandsForTheImageSize) {
    struct Case {
        int startX, startY, endX, endY;
        Bucket expected;
    };
    Case const cases[] = {
        {0, 0, 0, 0, Bucket(Pixel(0, 0), Pixel(640, 480))},
        {10, 20, 0, 300, Bucket(Pixel(10, 20), Pixel(640, 300))},
        {10, 20, 300, 0, Bucket(Pixel(10, 20), Pixel(300, 480))},
        {1, 2, 3, 4, Bucket(Pixel(1, 2), Pixel(3, 4))},
        // Returned as held, even with the start beyond the end.
        {500, 400, 100, 50, Bucket(Pixel(500, 400), Pixel(100, 50))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.startX);
        GivenSettings const settings = imageSettings(640, 480, c.startX, c.startY, c.endX, c.endY);
        Bucket const region = settings.getRenderRegion();
        EXPECT_EQ(region.start, c.expected.start);
        EXPECT_EQ(region.end, c.expected.end);
    }
}

TEST(SettingsRenderRegionTest, ReadsTheImageSizeOnlyForAnEndOfZero) {
    GivenSettings const settings = imageSettings(640, 480, 10, 20, 0, 300);
    settings.getRenderRegion();
    // The end x is 0, so the width is asked for; the end y is 300, so the height is not. The whole
    // sequence is compared, so an extra, missing or reordered read fails the test.
    EXPECT_EQ(settings.asked(),
              (std::vector<SettingId>{SettingId::ImageRegionEndX, SettingId::ImageRegionEndY, SettingId::ImageWidth,
                                      SettingId::ImageRegionStartX, SettingId::ImageRegionStartY}));
}

TEST(SettingsRenderRegionTest, WrongTypeOrMissingSettingPassesTheException) {
    GivenSettings settings = imageSettings(640, 480, 0, 0, 0, 0);
    // A float 0 has the same numeric value as the int it replaces, so it is the type alone that
    // makes the read throw.
    settings.setProperty(SettingId::ImageRegionStartX, Property::makeFloat(0.f));
    EXPECT_THROW(settings.getRenderRegion(), Exception);
    // Both ends are 0, so the width is needed but not held. The exception that get throws has to
    // come out of getRenderRegion, with no default size put in its place.
    GivenSettings const incomplete(
        {{SettingId::ImageRegionEndX, Property::makeInt(0)}, {SettingId::ImageRegionEndY, Property::makeInt(0)}});
    EXPECT_THROW(incomplete.getRenderRegion(), Exception);
}

TEST(SettingsImageSizeTest, ReadsWidthAndHeight) {
    // The region differs from the whole image, which shows that the size comes from the width and
    // height alone.
    GivenSettings settings = imageSettings(1920, 1080, 5, 5, 7, 7);
    EXPECT_EQ(settings.getImageSize(), Pixel(1920, 1080));
    // A height given as text is refused, even though its characters spell a valid number.
    settings.setProperty(SettingId::ImageHeight, Property::makeStr("1080"));
    EXPECT_THROW(settings.getImageSize(), Exception);
}

} // namespace
