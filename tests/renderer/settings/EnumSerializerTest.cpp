/*
 * Checks how enumeration values turn into names and back, through EnumSerializer and through the
 * lookups in Detail that work on the enumeration lists. A table holds the expected names of each
 * enumeration in value order, and two tests run over all of it, once for what must round trip and
 * once for what must be refused. The other serializer tests use chosen texts to fix how blanks,
 * letter case, numbers and overflow are treated. The last test covers the Detail lookups, which
 * report a failed search differently from the serializer.
 */
#include "renderer/settings/EnumSerializer.h"

#include "base/common/Exception.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using namespace Tessra;
using Property = Abstract::Settings::Property;
using Serializer = PropertyDescriptor::AbstractSerializer;

// Gives each enumeration a factory with the same signature, whatever E is, so that the table below
// can keep them all in one std::function type.
template <typename E>
SharedPtr<Serializer> serializerOf() {
    return makeSharedPtr<EnumSerializer<E>>();
}

// The value a text reads as, or nothing for the Property without a value.
std::optional<int> readValue(Serializer const& serializer, String const& text) {
    // Callers may pass narrow or wide literals, which convert to String on the way in.
    Property const value = serializer.fromString(text);
    // No text may be left in the result, whether the reading succeeded or not.
    EXPECT_TRUE(value.text.isEmpty());
    // An empty optional keeps "no value" apart from 0, which is a proper value in these lists.
    if (value.type == PropertyType::NONE) {
        return std::nullopt;
    }
    EXPECT_EQ(value.type, PropertyType::INT);
    return value.getInt();
}

// One enumeration: its serializer, its first value and its names in list order.
struct Enumeration {
    // Used only to label failures.
    char const* name;
    // A factory and not a finished object, so building the table creates no serializer; each test
    // makes its own.
    std::function<SharedPtr<Serializer>()> make;
    // The value of names[0]: -2 for WorkerThreadPriority and 0 for the others.
    int first;
    // Entry i stands for first + i, so the values must have no gaps. In WorkerThreadPriority,
    // entry 3 is -2 + 3 = 1, "AboveNormal".
    std::vector<char const*> names;
};

std::vector<Enumeration> const& allEnumerations() {
    // Built on the first call and shared by later ones. The names are spelled exactly as
    // toString() has to return them, including the blank in "Symmetric Tent" and the small letters
    // of "off".
    static std::vector<Enumeration> const ENUMERATIONS = {
        {"RandomType",
         serializerOf<RandomType>,
         0,
         {"Shared", "PPerixelShirley", "Deterministic5d", "HighDim5D", "HighDimOneSample", "PerPixelTea",
          "HighDOptimal", "PerPixelXorshift128", "PerPixelXorshift64Star"}},
        {"WorkerThreadPriority",
         serializerOf<Scheduler::WorkerThreadPriority>,
         -2,
         {"Low", "BelowNormal", "Normal", "AboveNormal", "High"}},
        {"AccelerationStructureType", serializerOf<AccelerationStructureType>, 0, {"None", "BvhSAH", "Embree"}},
        {"DisplaceSubdivType", serializerOf<DisplaceSubdivType>, 0, {"Projected", "World"}},
        {"ImagePreFilterType",
         serializerOf<ImagePreFilterType>,
         0,
         {"None", "Box", "Tent", "Parabolic", "Symmetric Tent", "Hann", "Blackman-Harris"}},
        {"RenderEngineType",
         serializerOf<RenderEngineType>,
         0,
         {"SimplePT", "LightTracer", "Progressive", "VCM", "VPL", "PPM"}},
        {"LightSamplingMode", serializerOf<LightSamplingMode>, 0, {"LightsOnly", "Bsdf", "MIS"}},
        {"AreaLightsMethod", serializerOf<AreaLightsMethod>, 0, {"Simple", "Reproject", "ReprojectBidir"}},
        {"LightSolverType",
         serializerOf<LightSolverType>,
         0,
         {"Combined", "GroupNew", "Group", "Photon", "Hierarchical"}},
        {"EnviroLightType", serializerOf<EnviroLightType>, 0, {"Fast", "Precise", "FastCompensate"}},
        {"HsClusteringAlgorithm", serializerOf<HsClusteringAlgorithm>, 0, {"TopDown", "BottomUp"}},
        {"HsClusteringMetric",
         serializerOf<HsClusteringMetric>,
         0,
         {"BBox3CenterDist", "BBox6CenterDist", "Walter", "WalterScaled", "WalterDiff", "Diff"}},
        {"HsClusteringStructure", serializerOf<HsClusteringStructure>, 0, {"Bruteforce", "Heap", "HeapDiff"}},
        {"HsClusteringStart", serializerOf<HsClusteringStart>, 0, {"AtLeaves", "AtGroups"}},
        {"HsClusterEstimates", serializerOf<HsClusterEstimates>, 0, {"Default", "SumOfDefault"}},
        {"HsClusterKeyEstimates",
         serializerOf<HsClusterKeyEstimates>,
         0,
         {"Default", "GroupsOnly", "UpToGroups", "LevelOnly"}},
        {"DenoisingMode", serializerOf<DenoisingMode>, 0, {"None", "Fireflies", "Full"}},
        {"IcInterpolationSchema", serializerOf<IcInterpolationSchema>, 0, {"Ward", "Tabellion"}},
        {"IcSearchStructure", serializerOf<IcSearchStructure>, 0, {"MultipleOctree", "MultipleKdTree", "BVH"}},
        {"IcVizType", serializerOf<IcVizType>, 0, {"off", "dots", "Indirect"}},
        {"RadianceCachePrecalcMode", serializerOf<RadianceCachePrecalcMode>, 0, {"Compute", "Load", "Append"}},
        {"PhotonKernelType",
         serializerOf<PhotonKernelType>,
         0,
         {"Constant", "Linear", "Epanechnikov", "Biweight", "Gaussian"}},
        {"VcmMode", serializerOf<VcmMode>, 0, {"PathTracing", "LightTracing", "PPM", "BidirectionalPT", "BDPT", "VCM"}},
    };
    return ENUMERATIONS;
}

// Changes the letters a to z and leaves blanks, digits and hyphens alone, so "Blackman-Harris"
// becomes "BLACKMAN-HARRIS" and has to match still.
String upperCase(char const* text) {
    String result(text);
    for (int i = 0; i < result.length(); ++i) {
        if (result[i] >= L'a' && result[i] <= L'z') {
            result[i] = wchar_t(result[i] - L'a' + L'A');
        }
    }
    return result;
}

// Each name belongs to exactly the value at its place in the list, both ways, in any case.
TEST(EnumSerializerTest, EveryNameOfEveryEnumerationRoundTrips) {
    // Guards the table itself: a dropped row would otherwise just test less without failing.
    EXPECT_EQ(allEnumerations().size(), 23u);
    for (Enumeration const& enumeration : allEnumerations()) {
        SCOPED_TRACE(enumeration.name);
        SharedPtr<Serializer> const serializer = enumeration.make();
        // Moves in step with the names, one value for each entry.
        int value = enumeration.first;
        for (char const* const name : enumeration.names) {
            SCOPED_TRACE(name);
            // Writing gives the exact spelling of the list; the three readings below ignore case.
            EXPECT_EQ(serializer->toString(Property::makeInt(value)), String(name));
            EXPECT_EQ(readValue(*serializer, name), value);
            EXPECT_EQ(readValue(*serializer, upperCase(name)), value);
            EXPECT_EQ(readValue(*serializer, String(name).getLowerCase()), value);
            ++value;
        }
    }
}

// Values outside the list have no name, a name with one more or one less letter reads as nothing,
// and a value of another type is refused.
TEST(EnumSerializerTest, ErrorCasesOfEveryEnumeration) {
    for (Enumeration const& enumeration : allEnumerations()) {
        SCOPED_TRACE(enumeration.name);
        SharedPtr<Serializer> const serializer = enumeration.make();
        // For WorkerThreadPriority this is -2 + 5 - 1 = 2, so the neighbours tried below are -3
        // and 3.
        int const last = enumeration.first + int(enumeration.names.size()) - 1;
        EXPECT_EQ(serializer->toString(Property::makeInt(enumeration.first - 1)), String());
        EXPECT_EQ(serializer->toString(Property::makeInt(last + 1)), String());
        // The largest int is also what a failed Detail::stringToEnum gives for an enumeration with
        // int storage, and it must not come out as a name.
        EXPECT_EQ(serializer->toString(Property::makeInt(2147483647)), String());
        for (char const* const name : enumeration.names) {
            SCOPED_TRACE(name);
            String const full(name);
            // These three checks hold only while no list contains a name that equals another one
            // with an added "s" or without its first or last letter. A new name has to respect
            // that or the test needs other texts.
            EXPECT_EQ(readValue(*serializer, full + "s"), std::nullopt);
            EXPECT_EQ(readValue(*serializer, full.getSubstr(1)), std::nullopt);
            EXPECT_EQ(readValue(*serializer, full.getSubstr(0, full.length() - 1)), std::nullopt);
            // The text that Detail::enumToString gives for an unknown value must not be taken for
            // a name here.
            EXPECT_EQ(readValue(*serializer, "[ERROR]"), std::nullopt);
        }
        // The number would fit the list, so the refusal rests on the type alone: a float is not
        // converted, a string is not passed through even if it is a valid name, and a Property
        // without a value is no zero.
        EXPECT_THROW(serializer->toString(Property::makeFloat(float(enumeration.first))), Exception);
        EXPECT_THROW(serializer->toString(Property::makeStr(enumeration.names[0])), Exception);
        EXPECT_THROW(serializer->toString(Property()), Exception);
    }
}

TEST(EnumSerializerTest, ReadsTextsOfThePreFilter) {
    SharedPtr<Serializer> const serializer = serializerOf<ImagePreFilterType>();
    struct Case {
        wchar_t const* text;
        std::optional<int> value;
    };
    // Blanks of any kind around a text are dropped, but those inside a name must match exactly, so
    // a doubled blank or a tab finds nothing. The number 7 is accepted although the names end at
    // 6. Numbers that do not fit an int give no value instead of being cut or wrapped. The
    // smallest int is spelled as a subtraction because 2147483648 alone is no int literal.
    Case const cases[] = {
        {L"Symmetric Tent", 4},
        {L"sYmMeTrIc tEnT", 4},
        {L" \tTent\r", 2},
        {L"\n\v\fBox \r\n", 1},
        {L"SymmetricTent", std::nullopt},
        {L"Symmetric  Tent", std::nullopt},
        {L"Symmetric\tTent", std::nullopt},
        {L"blackman-harris", 6},
        {L"Blackman Harris", std::nullopt},
        // Numbers are taken as written, whether a name carries them or not, up to the first
        // character that cannot continue them.
        {L"7", 7},
        {L"-1", -1},
        {L"+3", 3},
        {L"2abc", 2},
        {L" 42", 42},
        {L"-7x", -7},
        {L"2147483647", 2147483647},
        {L"-2147483648", -2147483647 - 1},
        {L"12345678901", std::nullopt},
        {L"2147483648", std::nullopt},
        {L"x7", std::nullopt},
        {L"+", std::nullopt},
        {L"", std::nullopt},
        {L" \t\r\n", std::nullopt},
        {L"Tent\u00e9", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(String::toNative(String(c.text)).cStr());
        EXPECT_EQ(readValue(*serializer, c.text), c.value);
    }
}

// A text that starts with a number is that number, whatever follows its digits and whichever
// enumeration reads it; the rest of the text is no name.
TEST(EnumSerializerTest, ANumberIsReadUpToItsLastDigit) {
    // One text with the result expected from each of the two serializers; where a number is read,
    // both have to agree.
    struct Case {
        char const* text;
        std::optional<int> engine;
        std::optional<int> priority;
    };
    // Only decimal digits count: "1e9" is 1 and not a billion, and "0x10" is 0. A sign must touch
    // its digit, so "- 2" is no number. "LightTracer 2" starts with a letter, is looked up as a
    // whole name and is not found.
    Case const cases[] = {
        {"1e9", 1, 1},
        {"2xyz", 2, 2},
        {"1,5", 1, 1},
        {"1e308", 1, 1},
        {"0x10", 0, 0},
        {"1.0", 1, 1},
        {"2-", 2, 2},
        {"1", 1, 1},
        {" 2\t", 2, 2},
        {"0 the plain path tracer", 0, 0},
        {"-2", -2, -2},
        {"- 2", std::nullopt, std::nullopt},
        {"LightTracer", 1, std::nullopt},
        {"high", std::nullopt, 2},
        {"LightTracer 2", std::nullopt, std::nullopt},
    };
    // The two lists share no name, so a name such as "high" has a value in only one of them, while
    // numbers do not depend on the list.
    SharedPtr<Serializer> const engine = serializerOf<RenderEngineType>();
    SharedPtr<Serializer> const priority = serializerOf<Scheduler::WorkerThreadPriority>();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readValue(*engine, c.text), c.engine);
        EXPECT_EQ(readValue(*priority, c.text), c.priority);
    }
}

TEST(EnumSerializerTest, NamesOfSignedAndLowerCaseLists) {
    SharedPtr<Serializer> const priority = serializerOf<Scheduler::WorkerThreadPriority>();
    // The number and the name on the next line lead to the same value: BelowNormal is the second
    // entry of a list that starts at -2.
    EXPECT_EQ(readValue(*priority, "-1"), -1);
    EXPECT_EQ(readValue(*priority, "belownormal"), -1);
    EXPECT_EQ(priority->toString(Property::makeInt(-2)), String("Low"));
    EXPECT_EQ(priority->toString(Property::makeInt(-3)), String());

    // This list mixes small and capital first letters. Writing keeps them as they are, reading
    // accepts "OFF" as well.
    SharedPtr<Serializer> const viz = serializerOf<IcVizType>();
    EXPECT_EQ(viz->toString(Property::makeInt(0)), String("off"));
    EXPECT_EQ(viz->toString(Property::makeInt(2)), String("Indirect"));
    EXPECT_EQ(readValue(*viz, "OFF"), 0);

    // Nine names cover the values 0 to 8, so 9 is the first one without a name.
    SharedPtr<Serializer> const random = serializerOf<RandomType>();
    EXPECT_EQ(random->toString(Property::makeInt(1)), String("PPerixelShirley"));
    EXPECT_EQ(readValue(*random, "pperixelshirley"), 1);
    EXPECT_EQ(random->toString(Property::makeInt(9)), String());
}

TEST(EnumSerializerTest, RefusalOfAnotherTypeNamesBothTypes) {
    SharedPtr<Serializer> const serializer = serializerOf<ImagePreFilterType>();
    try {
        // 4 is the value of "Symmetric Tent", which leaves the type as the only ground for
        // refusing it.
        serializer->toString(Property::makeFloat(4.f));
        // Without this line a call that throws nothing would let the test pass.
        FAIL() << "a float was written as a name";
    } catch (Exception const& e) {
        EXPECT_EQ(e.getMessage(), String("Property value is float, not int"));
    }
}

TEST(EnumDefinitionTest, LookupsWalkTheWholeList) {
    EXPECT_EQ(Detail::enumToString(ImagePreFilterType::SymmetricTent), String("Symmetric Tent"));
    // The names end at 6. Unlike the serializer, which returns an empty string, this lookup marks
    // an unknown value with a text.
    EXPECT_EQ(Detail::enumToString(static_cast<ImagePreFilterType>(7)), String("[ERROR]"));
    EXPECT_EQ(Detail::enumToString(PropertyType::VEC3), String("vec3"));
    // NONE has no entry in the list of its own enumeration and is treated like an unknown value.
    EXPECT_EQ(Detail::enumToString(PropertyType::NONE), String("[ERROR]"));

    // Case is ignored here too, but blanks are not dropped: the trailing one in "BDPT " below
    // makes the search fail, although the serializer would trim it.
    EXPECT_EQ(Detail::stringToEnum<VcmMode>("bdpt"), VcmMode::BDPT);
    // Not found: the largest value of the enumeration's storage.
    EXPECT_EQ(static_cast<std::int32_t>(Detail::stringToEnum<VcmMode>("BDPT ")), 2147483647);
    // The storage of this enumeration is unsigned, so its mark for "not found" is 4294967295 and
    // not 2147483647. Callers have to compare with the limit of the right type.
    EXPECT_EQ(static_cast<std::uint32_t>(Detail::stringToEnum<RadianceCachePrecalcMode>("Save")), 4294967295u);
    EXPECT_EQ(Detail::stringToEnum<RadianceCachePrecalcMode>("APPEND"), RadianceCachePrecalcMode::Append);

    std::vector<int> values;
    // The callback gets the pairs in list order. The value goes into a vector of int without a
    // cast, which works because the enumeration is unscoped.
    Detail::forEachEnumDefinitionPair<Scheduler::WorkerThreadPriority>(
        [&](Scheduler::WorkerThreadPriority const value, wchar_t const*) { values.push_back(value); });
    EXPECT_EQ(values, (std::vector<int>{-2, -1, 0, 1, 2}));
}

} // namespace
