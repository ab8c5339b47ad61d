#include "renderer/settings/BuiltinSettings.h"

#include "renderer/settings/EnumSerializer.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "tests/support/ExpectedText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Tessra;
using Property = Abstract::Settings::Property;

// The expected file holds the built-in settings as this test writes them, one line each in
// registration order: position, id, name, type, default, minimum, maximum, enumeration and flags
// after registration (R Reported, P Persistent, A AlwaysSaved). A float is the shortest decimal
// that reads back as the same single-precision number; an enumerated default is its number and,
// in brackets, its name; a limit without a value is empty.
constexpr char const* EXPECTED_FILE = "renderer/settings/expected/BuiltinSettings.txt";
constexpr char const* HEADER = "# position | id | name | type | default | minimum | maximum | enumeration | flags";

std::string floatText(float const value) {
    if (std::isinf(value)) {
        return value > 0.f ? "+infinity" : "-infinity";
    }
    char buffer[32];
    auto const end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return std::string(buffer, end);
}

std::string valueText(Property const& value) {
    switch (value.type) {
    case PropertyType::INT:
        return std::to_string(value.getInt());
    case PropertyType::FLOAT:
        return floatText(value.getFloat());
    case PropertyType::BOOL:
        return value.getBool() ? "true" : "false";
    case PropertyType::VEC3: {
        Float4 const v = value.getVec3();
        return "(" + floatText(v[0]) + ", " + floatText(v[1]) + ", " + floatText(v[2]) + ")";
    }
    case PropertyType::STR:
        return "\"" + std::string(String::toNative(String(value)).cStr()) + "\"";
    case PropertyType::NONE:
        break;
    }
    return std::string();
}

std::string flagsText(Flags<PropertyFlag> const flags) {
    std::string letters;
    for (auto const& [flag, letter] : {std::pair{PropertyFlag::Reported, "R"}, std::pair{PropertyFlag::Persistent, "P"},
                                       std::pair{PropertyFlag::AlwaysSaved, "A"}}) {
        if (flags.has(flag)) {
            letters += letters.empty() ? letter : std::string(" ") + letter;
        }
    }
    return letters;
}

template <typename E>
bool isSerializerOf(PropertyDescriptor::AbstractSerializer const* serializer) {
    return dynamic_cast<EnumSerializer<E> const*>(serializer) != nullptr;
}

using SerializerCheck = std::function<bool(PropertyDescriptor::AbstractSerializer const*)>;

std::map<std::string, SerializerCheck> const& serializerChecks() {
    static std::map<std::string, SerializerCheck> const CHECKS = {
        {"RandomType", isSerializerOf<RandomType>},
        {"Scheduler::WorkerThreadPriority", isSerializerOf<Scheduler::WorkerThreadPriority>},
        {"AccelerationStructureType", isSerializerOf<AccelerationStructureType>},
        {"DisplaceSubdivType", isSerializerOf<DisplaceSubdivType>},
        {"ImagePreFilterType", isSerializerOf<ImagePreFilterType>},
        {"RenderEngineType", isSerializerOf<RenderEngineType>},
        {"LightSamplingMode", isSerializerOf<LightSamplingMode>},
        {"AreaLightsMethod", isSerializerOf<AreaLightsMethod>},
        {"LightSolverType", isSerializerOf<LightSolverType>},
        {"EnviroLightType", isSerializerOf<EnviroLightType>},
        {"HsClusteringAlgorithm", isSerializerOf<HsClusteringAlgorithm>},
        {"HsClusteringMetric", isSerializerOf<HsClusteringMetric>},
        {"HsClusteringStructure", isSerializerOf<HsClusteringStructure>},
        {"HsClusteringStart", isSerializerOf<HsClusteringStart>},
        {"HsClusterEstimates", isSerializerOf<HsClusterEstimates>},
        {"HsClusterKeyEstimates", isSerializerOf<HsClusterKeyEstimates>},
        {"DenoisingMode", isSerializerOf<DenoisingMode>},
        {"IcInterpolationSchema", isSerializerOf<IcInterpolationSchema>},
        {"IcSearchStructure", isSerializerOf<IcSearchStructure>},
        {"IcVizType", isSerializerOf<IcVizType>},
        {"RadianceCachePrecalcMode", isSerializerOf<RadianceCachePrecalcMode>},
        {"PhotonKernelType", isSerializerOf<PhotonKernelType>},
        {"VcmMode", isSerializerOf<VcmMode>},
    };
    return CHECKS;
}

// The enumeration of the descriptor's serializer, as the expected file names it.
std::string enumerationOf(PropertyDescriptor const& descriptor) {
    if (!descriptor.serializer) {
        return std::string();
    }
    for (auto const& [name, check] : serializerChecks()) {
        if (check(descriptor.serializer.get())) {
            return name;
        }
    }
    return "<unknown serializer>";
}

std::string native(String const& text) {
    return String::toNative(text).cStr();
}

// The registered settings in the form of the expected file.
std::string tableText() {
    std::string text = std::string(HEADER) + "\n";
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const& d = *PropertyDescriptor::getNth(index);
        std::string defaultText = valueText(d.defaultValue);
        if (d.serializer) {
            defaultText += " (" + native(d.serializer->toString(d.defaultValue)) + ")";
        }
        for (std::string const& cell :
             {std::to_string(index), std::to_string(d.id), native(d.name), native(Detail::enumToString(d.type)),
              defaultText, valueText(d.minValue), valueText(d.maxValue), enumerationOf(d)}) {
            text += cell + " | ";
        }
        text += flagsText(d.flags) + "\n";
    }
    return text;
}

class BuiltinSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
    void TearDown() override { PropertyDescriptor::shutdown(); }
};

// Floats are compared by their shortest decimal, so a limit of -0 or a default off by one unit in
// the last place shows.
TEST_F(BuiltinSettingsTest, EveryRowAsDocumented) {
    ASSERT_EQ(PropertyDescriptor::descriptorsCount(), INTEGRATED_DESCRIPTORS_COUNT);
    EXPECT_TRUE(Testing::matchesExpectedText(tableText(), EXPECTED_FILE));
    for (int index = 0; index < INTEGRATED_DESCRIPTORS_COUNT; ++index) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(index);
        SCOPED_TRACE(native(descriptor->name));
        EXPECT_EQ(descriptor, &integratedDescriptors[index]);
        if (descriptor->serializer) {
            // Each enumerated setting has a serializer of its own.
            EXPECT_EQ(descriptor->serializer.getControlBlock()->strongCount(), 1);
        }
    }
}

// Limits bound every int and float default; a limit never has another type than its setting.
TEST_F(BuiltinSettingsTest, DefaultsLieWithinTheLimits) {
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const& d = *PropertyDescriptor::getNth(index);
        SCOPED_TRACE(d.name.asciiStr());
        if (d.type == PropertyType::INT) {
            EXPECT_LE(d.minValue.getInt(), d.defaultValue.getInt());
            EXPECT_LE(d.defaultValue.getInt(), d.maxValue.getInt());
        } else if (d.type == PropertyType::FLOAT) {
            EXPECT_LE(d.minValue.getFloat(), d.defaultValue.getFloat());
            EXPECT_LE(d.defaultValue.getFloat(), d.maxValue.getFloat());
        } else {
            EXPECT_EQ(d.minValue.type, PropertyType::NONE);
            EXPECT_EQ(d.maxValue.type, PropertyType::NONE);
        }
    }
}

TEST_F(BuiltinSettingsTest, CountsOfEachType) {
    std::map<PropertyType, int> counts;
    int enumerated = 0;
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const& d = *PropertyDescriptor::getNth(index);
        ++counts[d.type];
        enumerated += d.serializer ? 1 : 0;
    }
    EXPECT_EQ(counts[PropertyType::INT], 61);
    EXPECT_EQ(counts[PropertyType::FLOAT], 47);
    EXPECT_EQ(counts[PropertyType::BOOL], 25);
    EXPECT_EQ(counts[PropertyType::VEC3], 2);
    EXPECT_EQ(counts[PropertyType::STR], 5);
    EXPECT_EQ(enumerated, 23);
}

// One name's share: 64-bit FNV-1a over the name's UTF-32 little-endian bytes, each step followed
// by a xorshift.
std::uint64_t referenceNameHash(std::string const& name) {
    std::vector<std::uint8_t> bytes;
    for (unsigned char const c : name) {
        bytes.insert(bytes.end(), {c, 0, 0, 0});
    }
    std::uint64_t x = 14695981039346656037ull;
    for (std::uint8_t const b : bytes) {
        x ^= b;
        x ^= std::uint64_t(b) << 32;
        x *= 1099511628211ull;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
    }
    return x;
}

int referenceHash(std::vector<std::string> const& names) {
    std::uint64_t h = 0x6a5fd4346041ull;
    for (std::string const& name : names) {
        h ^= referenceNameHash(name);
    }
    return int((h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFFFF);
}

TEST_F(BuiltinSettingsTest, NameHashCoversTheBuiltInNames) {
    std::vector<std::string> names;
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        names.push_back(native(PropertyDescriptor::getNth(index)->name));
    }
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), referenceHash(names));
    // The name of the default configuration file, "Config-5358152.conf", depends on it.
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 5358152);
    // An empty name leaves its share at the offset basis.
    EXPECT_EQ(referenceNameHash(""), 0xcbf29ce484222325ull);
}

} // namespace
