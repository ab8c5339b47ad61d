#include "renderer/settings/BuiltinSettings.h"

#include "renderer/settings/EnumSerializer.h"
#include "renderer/settings/SettingsEnums.h"

#include <iterator>
#include <limits>

namespace Tessra {

namespace {

using Property = Abstract::Settings::Property;

constexpr float INFINITY_F = std::numeric_limits<float>::infinity();

PropertyDescriptor intSetting(int const id, char const* const name, std::int32_t const defaultValue,
                              std::int32_t const minValue, std::int32_t const maxValue) {
    return PropertyDescriptor(PropertyType::INT, id, name, Property::makeInt(defaultValue),
                              Property::makeInt(minValue), Property::makeInt(maxValue), nullptr);
}

PropertyDescriptor floatSetting(int const id, char const* const name, float const defaultValue,
                                float const minValue, float const maxValue) {
    return PropertyDescriptor(PropertyType::FLOAT, id, name, Property::makeFloat(defaultValue),
                              Property::makeFloat(minValue), Property::makeFloat(maxValue), nullptr);
}

PropertyDescriptor boolSetting(int const id, char const* const name, bool const defaultValue) {
    return PropertyDescriptor(PropertyType::BOOL, id, name, Property::makeBool(defaultValue), Property(),
                              Property(), nullptr);
}

PropertyDescriptor vec3Setting(int const id, char const* const name, float const x, float const y, float const z) {
    return PropertyDescriptor(PropertyType::VEC3, id, name, Property::makeVec3(x, y, z), Property(), Property(),
                              nullptr);
}

PropertyDescriptor strSetting(int const id, char const* const name, char const* const defaultValue) {
    return PropertyDescriptor(PropertyType::STR, id, name, Property::makeStr(defaultValue), Property(), Property(),
                              nullptr);
}

// An int setting limited to the first and the last value of E's list, written and read by name.
template <typename E>
PropertyDescriptor enumSetting(int const id, char const* const name, E const defaultValue) {
    auto const& pairs = EnumDefinition<E>::PAIRS;
    auto const number = [](E const value) { return static_cast<std::int32_t>(value); };
    return PropertyDescriptor(PropertyType::INT, id, name, Property::makeInt(number(defaultValue)),
                              Property::makeInt(number(pairs[0].value)),
                              Property::makeInt(number(pairs[std::size(pairs) - 1].value)),
                              makeSharedPtr<EnumSerializer<E>>());
}

} // namespace

// Defaults and limits of float settings are single-precision numbers; an int setting with an
// enumeration holds the enumerator's number.
PropertyDescriptor integratedDescriptors[INTEGRATED_DESCRIPTORS_COUNT] = {
    // system
    intSetting(803, "system.drMaxDumpPixels", 500000, 1024, 1073741824),
    strSetting(807, "system.sceneReportFile", ""),
    strSetting(806, "system.sceneExportPath", ""),
    boolSetting(830, "system.exportTgeo", true),
    intSetting(831, "system.exportMapChannel", 0, 0, 999),
    enumSetting(174, "system.randomSampler", RandomType::HighDim5D),
    intSetting(175, "system.randomSeed", 1234, 0, 2147483647),
    intSetting(183, "system.numThreads", 0, -256, 256),
    boolSetting(817, "system.showPrevisualizations", true),
    boolSetting(812, "system.minimizePrecomp", false),
    intSetting(118, "system.vfbUpdateInterval", 1000, 0, 3600000),
    enumSetting(816, "system.threadPriority", Scheduler::WORKER_PRIORITY_LOW),
    boolSetting(820, "system.vfbHistoryAutosave", false),
    intSetting(821, "system.vfbHistoryMaxSizeMb", 512, 1, 9999),
    strSetting(822, "system.workingDirectory", "/"),

    // geometry
    floatSetting(196, "geometry.shadowBias", -6.07f, -8.0f, -2.0f),
    intSetting(14, "geometry.minInstanceSaving", 50000, 1, 999999),
    floatSetting(143, "geometry.maxNormalDiff", 0.55f, 0.001f, 2.0f),
    enumSetting(101, "geometry.accelerationStructure", AccelerationStructureType::Embree),
    boolSetting(808, "geometry.embree.lowMemory", false),
    boolSetting(809, "geometry.embree.highQuality", true),
    boolSetting(810, "geometry.embree.precise", true),
    floatSetting(10, "geometry.bvh.costIteration", 1.0f, 0.01f, 1000.0f),
    floatSetting(11, "geometry.bvh.costTriangle", 1.0f, 0.01f, 1000.0f),
    intSetting(12, "geometry.bvh.leafSizeMin", 2, 1, 1000),
    intSetting(13, "geometry.bvh.leafSizeMax", 6, 2, 1000),
    enumSetting(811, "geometry.displace.subdivType", DisplaceSubdivType::Projected),
    floatSetting(162, "geometry.displace.maxSizeScreen", 2.0f, 0.01f, 100.0f),
    floatSetting(169, "geometry.displace.maxSizeWorld", 1.0f, 0.00001f, INFINITY_F),
    boolSetting(164, "geometry.displace.filterMap", false),
    boolSetting(166, "geometry.displace.smoothNormals", true),
    floatSetting(163, "geometry.displace.maxSizeScreenOutFrustumMultiplier", 100.0f, 1.0f, 1000000000.0f),

    // progressive
    intSetting(144, "progressive.passLimit", 0, 0, 1048576),
    intSetting(136, "progressive.timeLimit", 0, 0, 864000000),

    // image
    intSetting(110, "image.width", 640, 1, 10000000),
    intSetting(111, "image.height", 480, 1, 10000000),
    intSetting(124, "image.region.startX", 0, 0, 10000000),
    intSetting(125, "image.region.startY", 0, 0, 10000000),
    intSetting(126, "image.region.endX", 0, 0, 10000000),
    intSetting(127, "image.region.endY", 0, 0, 10000000),
    enumSetting(139, "image.prefilter.type", ImagePreFilterType::Tent),
    floatSetting(142, "image.prefilter.width", 2.0f, 1.0f, 5.0f),

    // colorMap
    floatSetting(330, "colorMap.gamma", 2.2f, 0.1f, 10.0f),
    floatSetting(332, "colorMap.highlightCompression", 1.0f, 0.01f, 999.0f),
    floatSetting(333, "colorMap.colorTemp", 6500.0f, 1100.0f, 99999.0f),
    floatSetting(339, "colorMap.contrast", 1.0f, 1.0f, 99.0f),
    boolSetting(345, "colorMap.usePhotographic", false),
    floatSetting(340, "colorMap.simpleExposure", 0.0f, -20.0f, 20.0f),
    floatSetting(341, "colorMap.iso", 100.0f, 0.001f, 999999.0f),
    floatSetting(342, "colorMap.fStop", 16.0f, 0.01f, 50.0f),
    floatSetting(343, "colorMap.shutterSpeed", 50.0f, 0.001f, 999999.0f),
    vec3Setting(344, "colorMap.tint", 1.0f, 1.0f, 1.0f),

    // shading
    boolSetting(814, "shading.enable", true),
    boolSetting(176, "shading.enableAa", true),
    enumSetting(120, "shading.renderEngine", RenderEngineType::Progressive),
    intSetting(102, "shading.primarySolver", 1, 0, 5),
    intSetting(103, "shading.secondarySolver", 4, 0, 4),
    floatSetting(148, "shading.maxSampleIntensity", 20.0f, 0.0f, 99999.0f),
    intSetting(109, "shading.giToAaRatio", 16, 1, 1024),
    floatSetting(813, "shading.firstPassQuality", 1.0f, 0.01f, 1.0f),
    vec3Setting(193, "shading.exitColor", 0.0f, 0.0f, 0.0f),
    intSetting(117, "shading.maxRayDepth", 25, 1, 100),
    floatSetting(818, "shading.fbSampleClamp", 0.0f, 0.0f, INFINITY_F),
    boolSetting(819, "shading.disableMotionBlur", false),

    // lights
    floatSetting(108, "lights.samplesMult", 2.0f, 0.0001f, 100.0f),
    floatSetting(156, "lights.texturedRes", 0.6f, 0.0001f, 99.0f),
    enumSetting(170, "lights.samplingMode", LightSamplingMode::MIS),
    intSetting(114, "lights.envResolution", 1000, 1, 100000),
    enumSetting(128, "lights.areaMethod", AreaLightsMethod::ReprojectBidir),
    enumSetting(804, "lights.solver", LightSolverType::GroupNew),
    enumSetting(154, "lights.enviroSolver", EnviroLightType::Fast),
    floatSetting(155, "lights.enviroSubdivThreshold", 0.005f, 0.0f, 1.0f),
    floatSetting(802, "lights.enviroDistance", 10000.0f, 0.0f, INFINITY_F),
    floatSetting(195, "lights.portalSampleFraction", 0.75f, 0.0f, 1.0f),
    floatSetting(187, "lights.solverFracLocal", 0.33f, 0.0f, 1.0f),
    floatSetting(188, "lights.solverFractGlobal", 0.33f, 0.0f, 1.0f),
    floatSetting(280, "lights.hiesolverCutError", 0.1f, 0.0f, 1.0f),
    intSetting(281, "lights.hiesolverCutSize", 100, 1, 104),
    intSetting(282, "lights.hiesolverInitCutSize", 1, 1, 104),
    intSetting(283, "lights.hiesolverCutLevel", 7, 1, 20),
    enumSetting(284, "lights.hiesolverClusteringAlgorithm", HsClusteringAlgorithm::BottomUp),
    enumSetting(285, "lights.hiesolverClusteringMetric", HsClusteringMetric::Walter),
    enumSetting(286, "lights.hiesolverClusteringStructure", HsClusteringStructure::Heap),
    enumSetting(287, "lights.hiesolverClusteringStart", HsClusteringStart::AtGroups),
    enumSetting(288, "lights.hiesolverClusterEstimates", HsClusterEstimates::Default),
    enumSetting(289, "lights.hiesolverClusterKeyEstimates", HsClusterKeyEstimates::Default),

    // denoise
    enumSetting(996, "denoise.filterType", DenoisingMode::None),
    floatSetting(997, "denoise.sensitivity", 1.0f, 0.1f, 10.0f),
    floatSetting(992, "denoise.textureBlur", 1.0f, 0.000001f, 100.0f),
    boolSetting(998, "denoise.filterAfterEnd", true),

    // adaptivity
    boolSetting(994, "adaptivity.enable", true),
    intSetting(991, "adaptivity.interval", 5, 1, 999),
    floatSetting(995, "adaptivity.targetError", 0.0f, 0.0f, 1000.0f),

    // denoise
    floatSetting(993, "denoise.blendAmount", 1.0f, 0.0f, 1.0f),

    // gi.ic
    boolSetting(522, "gi.ic.incrementalBuild", false),
    strSetting(524, "gi.ic.incrementalFilename", "incrementalIc.dat"),
    intSetting(500, "gi.ic.hemisphereSubdiv", 7, 1, 100),
    floatSetting(528, "gi.ic.precompAmount", 1.0f, 0.0f, 99.0f),
    boolSetting(521, "gi.ic.pathtracingCorners", true),
    floatSetting(504, "gi.ic.maxError", 0.6f, 0.01f, 10.0f),
    floatSetting(505, "gi.ic.smoothing", 1.8f, 1.0f, 10.0f),
    floatSetting(506, "gi.ic.colorThreshold", 10.0f, 0.01f, 10.0f),
    floatSetting(507, "gi.ic.recordSpacingMin", 1.0f, 0.01f, 500.0f),
    floatSetting(508, "gi.ic.recordSpacingMax", 20.0f, 0.1f, 500.0f),
    boolSetting(509, "gi.ic.useRotGrad", true),
    boolSetting(510, "gi.ic.useTransGrad", true),
    enumSetting(511, "gi.ic.interpolationSchema", IcInterpolationSchema::Tabellion),
    enumSetting(514, "gi.ic.searchStructure", IcSearchStructure::MultipleOctree),
    boolSetting(527, "gi.ic.relaxedInterpolation", true),
    enumSetting(525, "gi.ic.viz", IcVizType::Indirect),
    intSetting(526, "gi.ic.minInterpSamples", 2, 1, 20),

    // gi.rcache
    boolSetting(313, "gi.rcache.save", false),
    enumSetting(314, "gi.rcache.precalcMode", RadianceCachePrecalcMode::Compute),
    strSetting(315, "gi.rcache.file", "C:/RadCache.rch"),
    boolSetting(316, "gi.rcache.doViz", false),

    // gi.radcache
    floatSetting(329, "gi.radcache.precision", 1.0f, 0.01f, 20.0f),
    floatSetting(319, "gi.radcache.precompDensity", 1.0f, 0.01f, 999.0f),
    intSetting(320, "gi.radcache.interpolationCount", 5, 1, 10),
    intSetting(321, "gi.radcache.recordQuality", 512, 1, 99999),
    floatSetting(322, "gi.radcache.normalSensitivity", 2.0f, 0.0f, 99.0f),
    floatSetting(323, "gi.radcache.dirSensitivity", 3.0f, 0.0f, 99.0f),
    floatSetting(324, "gi.radcache.glossThreshold", 0.9f, 0.1f, 1.0f),
    floatSetting(325, "gi.radcache.strictness", 0.075f, 0.0f, 99.0f),
    floatSetting(326, "gi.radcache.msi", 3.0f, 0.0f, 9999.0f),
    boolSetting(327, "gi.radcache.correlatePrecomp", true),

    // gi.photons
    intSetting(250, "gi.photons.emitted", 5000000, 1000, 100000000),
    boolSetting(251, "gi.photons.storeDirect", true),
    intSetting(253, "gi.photons.depth", -1, -1, 100),
    intSetting(252, "gi.photons.lookupCount", 50, 1, 1000),
    enumSetting(254, "gi.photons.filter", PhotonKernelType::Linear),

    // gi.vpl
    intSetting(750, "gi.vpl.emittedCount", 1000000, 1, 9999999),
    intSetting(751, "gi.vpl.usedCount", 150, 1, 9999),
    intSetting(753, "gi.vpl.progressiveBatch", 150, 1, 9999),
    floatSetting(752, "gi.vpl.clamping", 50.0f, 0.0f, 999.0f),

    // gi.ppm
    intSetting(700, "gi.ppm.ptSamplesPerIter", 1, 1, 50),
    intSetting(701, "gi.ppm.photonsPerIter", 5000000, 1000, 99000000),
    floatSetting(702, "gi.ppm.alpha", 0.666f, 0.01f, 1.0f),
    floatSetting(703, "gi.ppm.initialRadius", 2.0f, 0.0001f, 200.0f),

    // gi.vcm
    boolSetting(722, "gi.vcm.mis", true),
    enumSetting(725, "gi.vcm.mode", VcmMode::BDPT),
};

} // namespace Tessra
