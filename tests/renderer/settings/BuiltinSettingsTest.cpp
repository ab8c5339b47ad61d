#include "renderer/settings/BuiltinSettings.h"

#include "renderer/settings/EnumSerializer.h"
#include "renderer/settings/SettingsEnums.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Tessra {

namespace Abstract {

void PrintTo(Settings::Property const& p, std::ostream* os) {
    *os << "type " << static_cast<int>(p.type) << ", scalar " << p.scalar << ", vector (" << p.vector[0] << ", "
        << p.vector[1] << ", " << p.vector[2] << "), text '" << String::toNative(p.text).cStr() << '\'';
}

} // namespace Abstract

} // namespace Tessra

namespace {

using namespace Tessra;
using Property = Abstract::Settings::Property;

// The built-in settings, written out a second time, apart from the library's own table: position,
// id, name, type, default, minimum, maximum, enumeration and flags after registration (R Reported,
// P Persistent, A AlwaysSaved). An enumerated default is its number and, in brackets, its name.
struct Row {
    int index;
    int id;
    char const* name;
    char const* type;
    char const* defaultValue;
    char const* minimum;
    char const* maximum;
    char const* enumeration;
    char const* flags;
};

constexpr Row ROWS[] = {
    {0, 803, "system.drMaxDumpPixels", "int", "500000", "1024", "1073741824", "", "R P"},
    {1, 807, "system.sceneReportFile", "str", "empty string", "", "", "", "R P"},
    {2, 806, "system.sceneExportPath", "str", "empty string", "", "", "", "R P"},
    {3, 830, "system.exportTgeo", "bool", "true", "", "", "", "R P"},
    {4, 831, "system.exportMapChannel", "int", "0", "0", "999", "", "R P"},
    {5, 174, "system.randomSampler", "int", "3 (HighDim5D)", "0", "8", "RandomType", "R P"},
    {6, 175, "system.randomSeed", "int", "1234", "0", "2147483647", "", "R P"},
    {7, 183, "system.numThreads", "int", "0", "-256", "256", "", "R P"},
    {8, 817, "system.showPrevisualizations", "bool", "true", "", "", "", "R P"},
    {9, 812, "system.minimizePrecomp", "bool", "false", "", "", "", "R P"},
    {10, 118, "system.vfbUpdateInterval", "int", "1000", "0", "3600000", "", "R P"},
    {11, 816, "system.threadPriority", "int", "-2 (Low)", "-2", "2", "Scheduler::WorkerThreadPriority", "R P"},
    {12, 820, "system.vfbHistoryAutosave", "bool", "false", "", "", "", "R P"},
    {13, 821, "system.vfbHistoryMaxSizeMb", "int", "512", "1", "9999", "", "R P"},
    {14, 822, "system.workingDirectory", "str", "\"/\"", "", "", "", "R"},
    {15, 196, "geometry.shadowBias", "float", "-6.07", "-8.0", "-2.0", "", "R P"},
    {16, 14, "geometry.minInstanceSaving", "int", "50000", "1", "999999", "", "R P"},
    {17, 143, "geometry.maxNormalDiff", "float", "0.55", "0.001", "2.0", "", "R P"},
    {18, 101, "geometry.accelerationStructure", "int", "2 (Embree)", "0", "2", "AccelerationStructureType", "R P"},
    {19, 808, "geometry.embree.lowMemory", "bool", "false", "", "", "", "R P"},
    {20, 809, "geometry.embree.highQuality", "bool", "true", "", "", "", "R P"},
    {21, 810, "geometry.embree.precise", "bool", "true", "", "", "", "R P"},
    {22, 10, "geometry.bvh.costIteration", "float", "1.0", "0.01", "1000.0", "", "R P"},
    {23, 11, "geometry.bvh.costTriangle", "float", "1.0", "0.01", "1000.0", "", "R P"},
    {24, 12, "geometry.bvh.leafSizeMin", "int", "2", "1", "1000", "", "R P"},
    {25, 13, "geometry.bvh.leafSizeMax", "int", "6", "2", "1000", "", "R P"},
    {26, 811, "geometry.displace.subdivType", "int", "0 (Projected)", "0", "1", "DisplaceSubdivType", "R P"},
    {27, 162, "geometry.displace.maxSizeScreen", "float", "2.0", "0.01", "100.0", "", "R P"},
    {28, 169, "geometry.displace.maxSizeWorld", "float", "1.0", "0.00001", "+infinity", "", "R P"},
    {29, 164, "geometry.displace.filterMap", "bool", "false", "", "", "", "R P"},
    {30, 166, "geometry.displace.smoothNormals", "bool", "true", "", "", "", "R P"},
    {31, 163, "geometry.displace.maxSizeScreenOutFrustumMultiplier", "float", "100.0", "1.0", "1000000000.0", "", "R P"},
    {32, 144, "progressive.passLimit", "int", "0", "0", "1048576", "", "R P"},
    {33, 136, "progressive.timeLimit", "int", "0", "0", "864000000", "", "R P"},
    {34, 110, "image.width", "int", "640", "1", "10000000", "", "R P"},
    {35, 111, "image.height", "int", "480", "1", "10000000", "", "R P"},
    {36, 124, "image.region.startX", "int", "0", "0", "10000000", "", "R P"},
    {37, 125, "image.region.startY", "int", "0", "0", "10000000", "", "R P"},
    {38, 126, "image.region.endX", "int", "0", "0", "10000000", "", "R P"},
    {39, 127, "image.region.endY", "int", "0", "0", "10000000", "", "R P"},
    {40, 139, "image.prefilter.type", "int", "2 (Tent)", "0", "6", "ImagePreFilterType", "R P A"},
    {41, 142, "image.prefilter.width", "float", "2.0", "1.0", "5.0", "", "R P"},
    {42, 330, "colorMap.gamma", "float", "2.2", "0.1", "10.0", "", "R P"},
    {43, 332, "colorMap.highlightCompression", "float", "1.0", "0.01", "999.0", "", "R P"},
    {44, 333, "colorMap.colorTemp", "float", "6500.0", "1100.0", "99999.0", "", "R P"},
    {45, 339, "colorMap.contrast", "float", "1.0", "1.0", "99.0", "", "R P"},
    {46, 345, "colorMap.usePhotographic", "bool", "false", "", "", "", "R P"},
    {47, 340, "colorMap.simpleExposure", "float", "0.0", "-20.0", "20.0", "", "R P"},
    {48, 341, "colorMap.iso", "float", "100.0", "0.001", "999999.0", "", "R P"},
    {49, 342, "colorMap.fStop", "float", "16.0", "0.01", "50.0", "", "R P"},
    {50, 343, "colorMap.shutterSpeed", "float", "50.0", "0.001", "999999.0", "", "R P"},
    {51, 344, "colorMap.tint", "vec3", "(1.0, 1.0, 1.0)", "", "", "", "R P"},
    {52, 814, "shading.enable", "bool", "true", "", "", "", "R P"},
    {53, 176, "shading.enableAa", "bool", "true", "", "", "", "R P"},
    {54, 120, "shading.renderEngine", "int", "2 (Progressive)", "0", "5", "RenderEngineType", "R P"},
    {55, 102, "shading.primarySolver", "int", "1", "0", "5", "", "R P"},
    {56, 103, "shading.secondarySolver", "int", "4", "0", "4", "", "R P A"},
    {57, 148, "shading.maxSampleIntensity", "float", "20.0", "0.0", "99999.0", "", "R P A"},
    {58, 109, "shading.giToAaRatio", "int", "16", "1", "1024", "", "R P"},
    {59, 813, "shading.firstPassQuality", "float", "1.0", "0.01", "1.0", "", "R P"},
    {60, 193, "shading.exitColor", "vec3", "(0.0, 0.0, 0.0)", "", "", "", "R P A"},
    {61, 117, "shading.maxRayDepth", "int", "25", "1", "100", "", "R P"},
    {62, 818, "shading.fbSampleClamp", "float", "0.0", "0.0", "+infinity", "", "R P"},
    {63, 819, "shading.disableMotionBlur", "bool", "false", "", "", "", "R P"},
    {64, 108, "lights.samplesMult", "float", "2.0", "0.0001", "100.0", "", "R P A"},
    {65, 156, "lights.texturedRes", "float", "0.6", "0.0001", "99.0", "", "R P"},
    {66, 170, "lights.samplingMode", "int", "2 (MIS)", "0", "2", "LightSamplingMode", "R P"},
    {67, 114, "lights.envResolution", "int", "1000", "1", "100000", "", "R P"},
    {68, 128, "lights.areaMethod", "int", "2 (ReprojectBidir)", "0", "2", "AreaLightsMethod", "R P"},
    {69, 804, "lights.solver", "int", "1 (GroupNew)", "0", "4", "LightSolverType", "R P"},
    {70, 154, "lights.enviroSolver", "int", "0 (Fast)", "0", "2", "EnviroLightType", "R P"},
    {71, 155, "lights.enviroSubdivThreshold", "float", "0.005", "0.0", "1.0", "", "R P"},
    {72, 802, "lights.enviroDistance", "float", "10000.0", "0.0", "+infinity", "", "R P"},
    {73, 195, "lights.portalSampleFraction", "float", "0.75", "0.0", "1.0", "", "R P"},
    {74, 187, "lights.solverFracLocal", "float", "0.33", "0.0", "1.0", "", "R P"},
    {75, 188, "lights.solverFractGlobal", "float", "0.33", "0.0", "1.0", "", "R P"},
    {76, 280, "lights.hiesolverCutError", "float", "0.1", "0.0", "1.0", "", "R P"},
    {77, 281, "lights.hiesolverCutSize", "int", "100", "1", "104", "", "R P"},
    {78, 282, "lights.hiesolverInitCutSize", "int", "1", "1", "104", "", "R P"},
    {79, 283, "lights.hiesolverCutLevel", "int", "7", "1", "20", "", "R P"},
    {80, 284, "lights.hiesolverClusteringAlgorithm", "int", "1 (BottomUp)", "0", "1", "HsClusteringAlgorithm", "R P"},
    {81, 285, "lights.hiesolverClusteringMetric", "int", "2 (Walter)", "0", "5", "HsClusteringMetric", "R P"},
    {82, 286, "lights.hiesolverClusteringStructure", "int", "1 (Heap)", "0", "2", "HsClusteringStructure", "R P"},
    {83, 287, "lights.hiesolverClusteringStart", "int", "1 (AtGroups)", "0", "1", "HsClusteringStart", "R P"},
    {84, 288, "lights.hiesolverClusterEstimates", "int", "0 (Default)", "0", "1", "HsClusterEstimates", "R P"},
    {85, 289, "lights.hiesolverClusterKeyEstimates", "int", "0 (Default)", "0", "3", "HsClusterKeyEstimates", "R P"},
    {86, 996, "denoise.filterType", "int", "0 (None)", "0", "2", "DenoisingMode", "R P"},
    {87, 997, "denoise.sensitivity", "float", "1.0", "0.1", "10.0", "", "R P"},
    {88, 992, "denoise.textureBlur", "float", "1.0", "0.000001", "100.0", "", "R P"},
    {89, 998, "denoise.filterAfterEnd", "bool", "true", "", "", "", "R P"},
    {90, 994, "adaptivity.enable", "bool", "true", "", "", "", "R P A"},
    {91, 991, "adaptivity.interval", "int", "5", "1", "999", "", "R P"},
    {92, 995, "adaptivity.targetError", "float", "0.0", "0.0", "1000.0", "", "R P"},
    {93, 993, "denoise.blendAmount", "float", "1.0", "0.0", "1.0", "", "R P"},
    {94, 522, "gi.ic.incrementalBuild", "bool", "false", "", "", "", "R P"},
    {95, 524, "gi.ic.incrementalFilename", "str", "\"incrementalIc.dat\"", "", "", "", "R P"},
    {96, 500, "gi.ic.hemisphereSubdiv", "int", "7", "1", "100", "", "R P"},
    {97, 528, "gi.ic.precompAmount", "float", "1.0", "0.0", "99.0", "", "R P"},
    {98, 521, "gi.ic.pathtracingCorners", "bool", "true", "", "", "", "R P"},
    {99, 504, "gi.ic.maxError", "float", "0.6", "0.01", "10.0", "", "R P"},
    {100, 505, "gi.ic.smoothing", "float", "1.8", "1.0", "10.0", "", "R P"},
    {101, 506, "gi.ic.colorThreshold", "float", "10.0", "0.01", "10.0", "", "R P"},
    {102, 507, "gi.ic.recordSpacingMin", "float", "1.0", "0.01", "500.0", "", "R P"},
    {103, 508, "gi.ic.recordSpacingMax", "float", "20.0", "0.1", "500.0", "", "R P"},
    {104, 509, "gi.ic.useRotGrad", "bool", "true", "", "", "", "R P"},
    {105, 510, "gi.ic.useTransGrad", "bool", "true", "", "", "", "R P"},
    {106, 511, "gi.ic.interpolationSchema", "int", "1 (Tabellion)", "0", "1", "IcInterpolationSchema", "R P"},
    {107, 514, "gi.ic.searchStructure", "int", "0 (MultipleOctree)", "0", "2", "IcSearchStructure", "R P"},
    {108, 527, "gi.ic.relaxedInterpolation", "bool", "true", "", "", "", "R P"},
    {109, 525, "gi.ic.viz", "int", "2 (Indirect)", "0", "2", "IcVizType", "R P"},
    {110, 526, "gi.ic.minInterpSamples", "int", "2", "1", "20", "", "R P"},
    {111, 313, "gi.rcache.save", "bool", "false", "", "", "", "R P"},
    {112, 314, "gi.rcache.precalcMode", "int", "0 (Compute)", "0", "2", "RadianceCachePrecalcMode", "R P"},
    {113, 315, "gi.rcache.file", "str", "\"C:/RadCache.rch\"", "", "", "", "R P"},
    {114, 316, "gi.rcache.doViz", "bool", "false", "", "", "", "R P"},
    {115, 329, "gi.radcache.precision", "float", "1.0", "0.01", "20.0", "", "R P"},
    {116, 319, "gi.radcache.precompDensity", "float", "1.0", "0.01", "999.0", "", "R P"},
    {117, 320, "gi.radcache.interpolationCount", "int", "5", "1", "10", "", "R P"},
    {118, 321, "gi.radcache.recordQuality", "int", "512", "1", "99999", "", "R P"},
    {119, 322, "gi.radcache.normalSensitivity", "float", "2.0", "0.0", "99.0", "", "R P"},
    {120, 323, "gi.radcache.dirSensitivity", "float", "3.0", "0.0", "99.0", "", "R P"},
    {121, 324, "gi.radcache.glossThreshold", "float", "0.9", "0.1", "1.0", "", "R P"},
    {122, 325, "gi.radcache.strictness", "float", "0.075", "0.0", "99.0", "", "R P"},
    {123, 326, "gi.radcache.msi", "float", "3.0", "0.0", "9999.0", "", "R P"},
    {124, 327, "gi.radcache.correlatePrecomp", "bool", "true", "", "", "", "R P"},
    {125, 250, "gi.photons.emitted", "int", "5000000", "1000", "100000000", "", "R P"},
    {126, 251, "gi.photons.storeDirect", "bool", "true", "", "", "", "R P"},
    {127, 253, "gi.photons.depth", "int", "-1", "-1", "100", "", "R P"},
    {128, 252, "gi.photons.lookupCount", "int", "50", "1", "1000", "", "R P"},
    {129, 254, "gi.photons.filter", "int", "1 (Linear)", "0", "4", "PhotonKernelType", "R P"},
    {130, 750, "gi.vpl.emittedCount", "int", "1000000", "1", "9999999", "", "R P"},
    {131, 751, "gi.vpl.usedCount", "int", "150", "1", "9999", "", "R P"},
    {132, 753, "gi.vpl.progressiveBatch", "int", "150", "1", "9999", "", "R P"},
    {133, 752, "gi.vpl.clamping", "float", "50.0", "0.0", "999.0", "", "R P"},
    {134, 700, "gi.ppm.ptSamplesPerIter", "int", "1", "1", "50", "", "R P"},
    {135, 701, "gi.ppm.photonsPerIter", "int", "5000000", "1000", "99000000", "", "R P"},
    {136, 702, "gi.ppm.alpha", "float", "0.666", "0.01", "1.0", "", "R P"},
    {137, 703, "gi.ppm.initialRadius", "float", "2.0", "0.0001", "200.0", "", "R P"},
    {138, 722, "gi.vcm.mis", "bool", "true", "", "", "", "R P"},
    {139, 725, "gi.vcm.mode", "int", "4 (BDPT)", "0", "5", "VcmMode", "R P"},
};

PropertyType typeOf(std::string const& word) {
    static std::map<std::string, PropertyType> const TYPES = {{"int", PropertyType::INT},
                                                              {"float", PropertyType::FLOAT},
                                                              {"bool", PropertyType::BOOL},
                                                              {"vec3", PropertyType::VEC3},
                                                              {"str", PropertyType::STR}};
    return TYPES.at(word);
}

float floatOf(std::string const& text) {
    if (text == "+infinity") {
        return std::numeric_limits<float>::infinity();
    }
    char* end = nullptr;
    float const value = std::strtof(text.c_str(), &end);
    EXPECT_EQ(*end, '\0') << text;
    return value;
}

// A cell of the table as a value of the type; an empty limit is the value without a type.
Property valueOf(PropertyType const type, std::string const& text) {
    if (text.empty()) {
        return Property();
    }
    switch (type) {
    case PropertyType::INT:
        return Property::makeInt(std::stoi(text)); // "3 (HighDim5D)" reads as 3
    case PropertyType::FLOAT:
        return Property::makeFloat(floatOf(text));
    case PropertyType::BOOL:
        EXPECT_TRUE(text == "true" || text == "false") << text;
        return Property::makeBool(text == "true");
    case PropertyType::VEC3: {
        std::string inner = text.substr(1, text.size() - 2);
        std::vector<float> xyz;
        for (std::size_t start = 0; start <= inner.size();) {
            std::size_t const comma = std::min(inner.find(',', start), inner.size());
            xyz.push_back(floatOf(inner.substr(start, comma - start)));
            start = comma + 1;
        }
        EXPECT_EQ(xyz.size(), 3u) << text;
        return Property::makeVec3(xyz.at(0), xyz.at(1), xyz.at(2));
    }
    case PropertyType::STR:
        return Property::makeStr(text == "empty string" ? "" : text.substr(1, text.size() - 2).c_str());
    case PropertyType::NONE:
        break;
    }
    return Property();
}

// The name in brackets of an enumerated default.
String enumeratedName(std::string const& text) {
    std::size_t const open = text.find('(');
    return String(text.substr(open + 1, text.size() - open - 2).c_str());
}

Flags<PropertyFlag> flagsOf(std::string const& letters) {
    Flags<PropertyFlag> flags;
    for (char const letter : letters) {
        if (letter == 'R') {
            flags.set(PropertyFlag::Reported);
        } else if (letter == 'P') {
            flags.set(PropertyFlag::Persistent);
        } else if (letter == 'A') {
            flags.set(PropertyFlag::AlwaysSaved);
        } else {
            EXPECT_EQ(letter, ' ') << letters;
        }
    }
    return flags;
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

// The same bits, not merely ==: a limit of -0 or a default off by one unit in the last place
// shows.
void expectSameValue(Property const& actual, Property const& expected, char const* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual, expected);
    if (expected.type == PropertyType::INT || expected.type == PropertyType::FLOAT) {
        EXPECT_EQ(actual.scalar, expected.scalar);
    }
}

class BuiltinSettings : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
    void TearDown() override { PropertyDescriptor::shutdown(); }
};

TEST_F(BuiltinSettings, EveryRowAsDocumented) {
    static_assert(std::size(ROWS) == INTEGRATED_DESCRIPTORS_COUNT);
    ASSERT_EQ(PropertyDescriptor::descriptorsCount(), 140);
    for (Row const& row : ROWS) {
        SCOPED_TRACE(row.name);
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(row.index);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor, &integratedDescriptors[row.index]);
        EXPECT_EQ(descriptor->id, row.id);
        EXPECT_EQ(descriptor->name, String(row.name));
        PropertyType const type = typeOf(row.type);
        EXPECT_EQ(descriptor->type, type);
        expectSameValue(descriptor->defaultValue, valueOf(type, row.defaultValue), "default");
        expectSameValue(descriptor->minValue, valueOf(type, row.minimum), "minimum");
        expectSameValue(descriptor->maxValue, valueOf(type, row.maximum), "maximum");
        EXPECT_EQ(descriptor->flags, flagsOf(row.flags));

        if (std::strlen(row.enumeration) == 0) {
            EXPECT_FALSE(descriptor->serializer);
            continue;
        }
        ASSERT_TRUE(descriptor->serializer);
        EXPECT_TRUE(serializerChecks().at(row.enumeration)(descriptor->serializer.get()));
        EXPECT_EQ(descriptor->serializer->toString(descriptor->defaultValue), enumeratedName(row.defaultValue));
        // Each enumerated setting has a serializer of its own.
        EXPECT_EQ(descriptor->serializer.getControlBlock()->strongCount(), 1);
    }
}

// Limits bound every int and float default; a limit never has another type than its setting.
TEST_F(BuiltinSettings, DefaultsLieWithinTheLimits) {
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

TEST_F(BuiltinSettings, CountsOfEachType) {
    std::map<PropertyType, int> counts;
    int enumerated = 0;
    for (Row const& row : ROWS) {
        PropertyDescriptor const& d = *PropertyDescriptor::getNth(row.index);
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

TEST_F(BuiltinSettings, NameHashCoversTheBuiltInNames) {
    std::vector<std::string> names;
    for (Row const& row : ROWS) {
        names.push_back(row.name);
    }
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), referenceHash(names));
    // The name of the default configuration file, "Config-5358152.conf", depends on it.
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 5358152);
    // An empty name leaves its share at the offset basis.
    EXPECT_EQ(referenceNameHash(""), 0xcbf29ce484222325ull);
}

} // namespace
