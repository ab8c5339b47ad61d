/*
 * Pairs the values of enumerated settings with text: an enumeration gives the code a type, and a
 * specialisation of EnumDefinition holds a PAIRS array with one row per alternative. enumSetting
 * in BuiltinSettings.cpp takes the limits of a setting from the first and the last row and creates
 * a serializer for the same enumeration. A new alternative therefore needs both an enumerator and
 * a row, and the rows must stay in ascending order of value. Without its row, a new highest value
 * would lie above the setting's maximum.
 */
#pragma once

#include "base/thread/Scheduler.h"
#include "renderer/settingIds/EnumDefinition.h"

#include <cstdint>

// The enumerations of the enumerated settings and their definition lists: the names that
// configuration files hold. Every enumeration numbers its alternatives from 0 in list order;
// Scheduler::WorkerThreadPriority runs from -2 to 2.

namespace Tessra {

// The random sampler of a render.
enum class RandomType : std::int32_t {
    // Configuration files may hold the number instead of the name, so these numbers are part of
    // the file format. An alternative inserted in the middle would make a stored 5 select another
    // sampler; a new one goes after 8, with its row at the end of the list.
    Shared = 0,
    PPerixelShirley = 1,
    Deterministic5d = 2,
    HighDim5D = 3,
    HighDimOneSample = 4,
    PerPixelTea = 5,
    HighDOptimal = 6,
    PerPixelXorshift128 = 7,
    PerPixelXorshift64Star = 8,
};

// The structure that the ray-tracing core builds over the scene.
enum class AccelerationStructureType : std::int32_t {
    // Zero is None, so a value-initialised AccelerationStructureType{} names no structure.
    None = 0,
    BvhSAH = 1,
    Embree = 2,
};

// Where the edge length limit of displacement subdivision is measured.
enum class DisplaceSubdivType : std::int32_t {
    Projected = 0,
    World = 1,
};

// The pixel reconstruction filter.
enum class ImagePreFilterType : std::int32_t {
    None = 0,
    Box = 1,
    Tent = 2,
    Parabolic = 3,
    SymmetricTent = 4,
    Hann = 5,
    BlackmanHarris = 6,
};

// The render engine.
enum class RenderEngineType : std::int32_t {
    SimplePT = 0,
    LightTracer = 1,
    Progressive = 2,
    // VCM is 3 here but 5 in VcmMode, and PPM is 5 here but 2 there. The scoped types stop the
    // compiler from mixing them, but both lists span 0 to 5, so a number copied from one setting's
    // line to the other's passes the limits and selects something else.
    VCM = 3,
    VPL = 4,
    PPM = 5,
};

// How direct light is sampled.
enum class LightSamplingMode : std::int32_t {
    LightsOnly = 0,
    Bsdf = 1,
    MIS = 2,
};

// How area lights are sampled.
enum class AreaLightsMethod : std::int32_t {
    Simple = 0,
    Reproject = 1,
    ReprojectBidir = 2,
};

// The direct light solver.
enum class LightSolverType : std::int32_t {
    Combined = 0,
    // GroupNew comes before Group: a 1 in a configuration file means GroupNew and a 2 means Group.
    GroupNew = 1,
    Group = 2,
    Photon = 3,
    Hierarchical = 4,
};

// The sampler of the environment light.
enum class EnviroLightType : std::int32_t {
    Fast = 0,
    Precise = 1,
    // The two alternatives beginning with Fast are 0 and 2 with Precise between them, so code that
    // treats them alike has to test both values, not a range.
    FastCompensate = 2,
};

// How the hierarchical light solver builds its light tree.
enum class HsClusteringAlgorithm : std::int32_t {
    TopDown = 0,
    BottomUp = 1,
};

// The distance of two light clusters in the hierarchical light solver.
enum class HsClusteringMetric : std::int32_t {
    BBox3CenterDist = 0,
    BBox6CenterDist = 1,
    Walter = 2,
    WalterScaled = 3,
    WalterDiff = 4,
    Diff = 5,
};

// The search structure of light clustering.
enum class HsClusteringStructure : std::int32_t {
    Bruteforce = 0,
    Heap = 1,
    HeapDiff = 2,
};

// Where light clustering starts.
enum class HsClusteringStart : std::int32_t {
    AtLeaves = 0,
    AtGroups = 1,
};

// The error estimate of a light cluster.
enum class HsClusterEstimates : std::int32_t {
    // HsClusterKeyEstimates has a Default of 0 as well; the two are separate types and do not
    // compare or convert to each other.
    Default = 0,
    SumOfDefault = 1,
};

// Which clusters the light-cut error estimate covers.
enum class HsClusterKeyEstimates : std::int32_t {
    Default = 0,
    GroupsOnly = 1,
    UpToGroups = 2,
    LevelOnly = 3,
};

// The denoising after a render.
enum class DenoisingMode : std::int32_t {
    None = 0,
    Fireflies = 1,
    Full = 2,
};

// The weighting of irradiance cache records.
enum class IcInterpolationSchema : std::int32_t {
    Ward = 0,
    Tabellion = 1,
};

// The search structure of the irradiance cache.
enum class IcSearchStructure : std::int32_t {
    MultipleOctree = 0,
    MultipleKdTree = 1,
    BVH = 2,
};

// What the irradiance cache shows while it is computed.
enum class IcVizType : std::int32_t {
    Off = 0,
    Dots = 1,
    Indirect = 2,
};

// How the radiance cache is obtained.
enum class RadianceCachePrecalcMode : std::uint32_t {
    // The underlying type is unsigned here, while int settings store std::int32_t. enumSetting
    // casts the value, which loses nothing for 0 to 2.
    Compute = 0,
    Load = 1,
    Append = 2,
};

// The density estimation kernel of photon lookups.
enum class PhotonKernelType : std::int32_t {
    Constant = 0,
    Linear = 1,
    Epanechnikov = 2,
    Biweight = 3,
    Gaussian = 4,
};

// The algorithm of the VCM engine.
enum class VcmMode : std::int32_t {
    PathTracing = 0,
    LightTracing = 1,
    PPM = 2,
    // BidirectionalPT and BDPT are separate values, 3 and 4, so a switch over the mode has to
    // handle both.
    BidirectionalPT = 3,
    BDPT = 4,
    VCM = 5,
};

// The enumeration belongs to Scheduler; only its names are given here. Its values start below
// zero, so a row's index is not its value: row 0 holds -2 and row 2 holds 0. Code that looks up a
// name has to compare the value member instead of indexing PAIRS with the number.
template <>
struct EnumDefinition<Scheduler::WorkerThreadPriority> {
    // A static constexpr member is implicitly inline, so every source file that includes this
    // header shares one array, and enumSetting can bind a reference to it. The length is left to
    // the compiler, which lets std::size follow when a row is added.
    static constexpr EnumDefinitionPair<Scheduler::WorkerThreadPriority> PAIRS[] = {
        {Scheduler::WORKER_PRIORITY_LOW, L"Low"},
        {Scheduler::WORKER_PRIORITY_BELOW_NORMAL, L"BelowNormal"},
        {Scheduler::WORKER_PRIORITY_NORMAL, L"Normal"},
        {Scheduler::WORKER_PRIORITY_ABOVE_NORMAL, L"AboveNormal"},
        {Scheduler::WORKER_PRIORITY_HIGH, L"High"},
    };
};

// The strings repeat the enumerators letter for letter, PPerixelShirley included. Changing a
// string changes the file format: a configuration file that holds the old name would no longer
// match a row.
template <>
struct EnumDefinition<RandomType> {
    static constexpr EnumDefinitionPair<RandomType> PAIRS[] = {
        {RandomType::Shared, L"Shared"},
        {RandomType::PPerixelShirley, L"PPerixelShirley"},
        {RandomType::Deterministic5d, L"Deterministic5d"},
        {RandomType::HighDim5D, L"HighDim5D"},
        {RandomType::HighDimOneSample, L"HighDimOneSample"},
        {RandomType::PerPixelTea, L"PerPixelTea"},
        {RandomType::HighDOptimal, L"HighDOptimal"},
        {RandomType::PerPixelXorshift128, L"PerPixelXorshift128"},
        {RandomType::PerPixelXorshift64Star, L"PerPixelXorshift64Star"},
    };
};

// With three rows the limits become 0 (None) and 2 (Embree).
template <>
struct EnumDefinition<AccelerationStructureType> {
    static constexpr EnumDefinitionPair<AccelerationStructureType> PAIRS[] = {
        {AccelerationStructureType::None, L"None"},
        {AccelerationStructureType::BvhSAH, L"BvhSAH"},
        {AccelerationStructureType::Embree, L"Embree"},
    };
};

// Two rows give the limits 0 and 1. The type stays an int setting with names, not a bool, so
// "true" is not one of its values.
template <>
struct EnumDefinition<DisplaceSubdivType> {
    static constexpr EnumDefinitionPair<DisplaceSubdivType> PAIRS[] = {
        {DisplaceSubdivType::Projected, L"Projected"},
        {DisplaceSubdivType::World, L"World"},
    };
};

template <>
struct EnumDefinition<ImagePreFilterType> {
    // Two strings differ from their enumerators: "Symmetric Tent" has a blank and
    // "Blackman-Harris" a hyphen. The blank is possible because ConfParser hands the whole rest of
    // the line to the serializer; reading a single word would stop after "Symmetric".
    static constexpr EnumDefinitionPair<ImagePreFilterType> PAIRS[] = {
        {ImagePreFilterType::None, L"None"},
        {ImagePreFilterType::Box, L"Box"},
        {ImagePreFilterType::Tent, L"Tent"},
        {ImagePreFilterType::Parabolic, L"Parabolic"},
        {ImagePreFilterType::SymmetricTent, L"Symmetric Tent"},
        {ImagePreFilterType::Hann, L"Hann"},
        {ImagePreFilterType::BlackmanHarris, L"Blackman-Harris"},
    };
};

// The engine is stored as a number and saved as a name: Progressive is 2 in the settings object
// and "Progressive" in the file.
template <>
struct EnumDefinition<RenderEngineType> {
    static constexpr EnumDefinitionPair<RenderEngineType> PAIRS[] = {
        {RenderEngineType::SimplePT, L"SimplePT"},
        {RenderEngineType::LightTracer, L"LightTracer"},
        {RenderEngineType::Progressive, L"Progressive"},
        {RenderEngineType::VCM, L"VCM"},
        {RenderEngineType::VPL, L"VPL"},
        {RenderEngineType::PPM, L"PPM"},
    };
};

template <>
struct EnumDefinition<LightSamplingMode> {
    static constexpr EnumDefinitionPair<LightSamplingMode> PAIRS[] = {
        {LightSamplingMode::LightsOnly, L"LightsOnly"},
        {LightSamplingMode::Bsdf, L"Bsdf"},
        {LightSamplingMode::MIS, L"MIS"},
    };
};

template <>
struct EnumDefinition<AreaLightsMethod> {
    static constexpr EnumDefinitionPair<AreaLightsMethod> PAIRS[] = {
        {AreaLightsMethod::Simple, L"Simple"},
        {AreaLightsMethod::Reproject, L"Reproject"},
        {AreaLightsMethod::ReprojectBidir, L"ReprojectBidir"},
    };
};

// "Group" is the beginning of "GroupNew", so names have to be compared whole; a prefix match would
// stop at the earlier row and return 1 instead of 2. The same holds for Fast and FastCompensate,
// Heap and HeapDiff, and Walter and its two longer forms.
template <>
struct EnumDefinition<LightSolverType> {
    static constexpr EnumDefinitionPair<LightSolverType> PAIRS[] = {
        {LightSolverType::Combined, L"Combined"},
        {LightSolverType::GroupNew, L"GroupNew"},
        {LightSolverType::Group, L"Group"},
        {LightSolverType::Photon, L"Photon"},
        {LightSolverType::Hierarchical, L"Hierarchical"},
    };
};

template <>
struct EnumDefinition<EnviroLightType> {
    static constexpr EnumDefinitionPair<EnviroLightType> PAIRS[] = {
        {EnviroLightType::Fast, L"Fast"},
        {EnviroLightType::Precise, L"Precise"},
        {EnviroLightType::FastCompensate, L"FastCompensate"},
    };
};

template <>
struct EnumDefinition<HsClusteringAlgorithm> {
    static constexpr EnumDefinitionPair<HsClusteringAlgorithm> PAIRS[] = {
        {HsClusteringAlgorithm::TopDown, L"TopDown"},
        {HsClusteringAlgorithm::BottomUp, L"BottomUp"},
    };
};

// Here a row's index equals its value, for example WalterDiff at index 4, as long as new rows are
// added at the end.
template <>
struct EnumDefinition<HsClusteringMetric> {
    static constexpr EnumDefinitionPair<HsClusteringMetric> PAIRS[] = {
        {HsClusteringMetric::BBox3CenterDist, L"BBox3CenterDist"},
        {HsClusteringMetric::BBox6CenterDist, L"BBox6CenterDist"},
        {HsClusteringMetric::Walter, L"Walter"},
        {HsClusteringMetric::WalterScaled, L"WalterScaled"},
        {HsClusteringMetric::WalterDiff, L"WalterDiff"},
        {HsClusteringMetric::Diff, L"Diff"},
    };
};

// No name in these lists starts with a digit or a sign, and new ones must not. ConfParser takes a
// number at the start of the value as the number form: for "1 fast" it reports "fast" as ignored
// text, while for "Heap" its number test fails and nothing is reported.
template <>
struct EnumDefinition<HsClusteringStructure> {
    static constexpr EnumDefinitionPair<HsClusteringStructure> PAIRS[] = {
        {HsClusteringStructure::Bruteforce, L"Bruteforce"},
        {HsClusteringStructure::Heap, L"Heap"},
        {HsClusteringStructure::HeapDiff, L"HeapDiff"},
    };
};

template <>
struct EnumDefinition<HsClusteringStart> {
    static constexpr EnumDefinitionPair<HsClusteringStart> PAIRS[] = {
        {HsClusteringStart::AtLeaves, L"AtLeaves"},
        {HsClusteringStart::AtGroups, L"AtGroups"},
    };
};

// "Default" is also a name in the next list. That is no conflict, because a serializer is tied to
// one enumeration.
template <>
struct EnumDefinition<HsClusterEstimates> {
    static constexpr EnumDefinitionPair<HsClusterEstimates> PAIRS[] = {
        {HsClusterEstimates::Default, L"Default"},
        {HsClusterEstimates::SumOfDefault, L"SumOfDefault"},
    };
};

template <>
struct EnumDefinition<HsClusterKeyEstimates> {
    static constexpr EnumDefinitionPair<HsClusterKeyEstimates> PAIRS[] = {
        {HsClusterKeyEstimates::Default, L"Default"},
        {HsClusterKeyEstimates::GroupsOnly, L"GroupsOnly"},
        {HsClusterKeyEstimates::UpToGroups, L"UpToGroups"},
        {HsClusterKeyEstimates::LevelOnly, L"LevelOnly"},
    };
};

// A value of 3 is above the last row, Full, and so outside the setting's limits; ConfParser then
// reports the line and the setting keeps its value.
template <>
struct EnumDefinition<DenoisingMode> {
    static constexpr EnumDefinitionPair<DenoisingMode> PAIRS[] = {
        {DenoisingMode::None, L"None"},
        {DenoisingMode::Fireflies, L"Fireflies"},
        {DenoisingMode::Full, L"Full"},
    };
};

template <>
struct EnumDefinition<IcInterpolationSchema> {
    static constexpr EnumDefinitionPair<IcInterpolationSchema> PAIRS[] = {
        {IcInterpolationSchema::Ward, L"Ward"},
        {IcInterpolationSchema::Tabellion, L"Tabellion"},
    };
};

template <>
struct EnumDefinition<IcSearchStructure> {
    static constexpr EnumDefinitionPair<IcSearchStructure> PAIRS[] = {
        {IcSearchStructure::MultipleOctree, L"MultipleOctree"},
        {IcSearchStructure::MultipleKdTree, L"MultipleKdTree"},
        {IcSearchStructure::BVH, L"BVH"},
    };
};

// "off" and "dots" are lower case while "Indirect" is not. These are the spellings that a saved
// file gets, so they do not follow the enumerators.
template <>
struct EnumDefinition<IcVizType> {
    static constexpr EnumDefinitionPair<IcVizType> PAIRS[] = {
        {IcVizType::Off, L"off"},
        {IcVizType::Dots, L"dots"},
        {IcVizType::Indirect, L"Indirect"},
    };
};

template <>
struct EnumDefinition<RadianceCachePrecalcMode> {
    static constexpr EnumDefinitionPair<RadianceCachePrecalcMode> PAIRS[] = {
        {RadianceCachePrecalcMode::Compute, L"Compute"},
        {RadianceCachePrecalcMode::Load, L"Load"},
        {RadianceCachePrecalcMode::Append, L"Append"},
    };
};

template <>
struct EnumDefinition<PhotonKernelType> {
    static constexpr EnumDefinitionPair<PhotonKernelType> PAIRS[] = {
        {PhotonKernelType::Constant, L"Constant"},
        {PhotonKernelType::Linear, L"Linear"},
        {PhotonKernelType::Epanechnikov, L"Epanechnikov"},
        {PhotonKernelType::Biweight, L"Biweight"},
        {PhotonKernelType::Gaussian, L"Gaussian"},
    };
};

// BidirectionalPT and BDPT have a row each, so saving and reading back keeps them apart. "PPM" and
// "VCM" also occur in the list of RenderEngineType, with other numbers.
template <>
struct EnumDefinition<VcmMode> {
    static constexpr EnumDefinitionPair<VcmMode> PAIRS[] = {
        {VcmMode::PathTracing, L"PathTracing"},
        {VcmMode::LightTracing, L"LightTracing"},
        {VcmMode::PPM, L"PPM"},
        {VcmMode::BidirectionalPT, L"BidirectionalPT"},
        {VcmMode::BDPT, L"BDPT"},
        {VcmMode::VCM, L"VCM"},
    };
};

} // namespace Tessra
