#include "renderer/gi/irradianceCache/IcGiSolver.h"

#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "renderer/gi/irradianceCache/IcBvh.h"
#include "renderer/gi/irradianceCache/IcCacheFile.h"
#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/gi/irradianceCache/IcRecordFactory.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "tests/renderer/gi/LitBox.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

using OctreeSolver = IcGiSolver<IrradianceCache<IcMultirefOctree>>;
using KdTreeSolver = IcGiSolver<IrradianceCache<IcMultirefKdTree>>;
using BvhSolver = IcGiSolver<IrradianceCache<IcBvh>>;

// The values of "gi.ic.searchStructure": octree, kd-tree, BVH.
constexpr int STRUCTURES[] = {0, 1, 2};

constexpr int IRRADIANCE_CACHE = 5;
// "shading.secondarySolver" 1: no secondary solver, paths below the GI split are path-traced.
constexpr int NO_SECONDARY = 1;

std::string contentOf(std::filesystem::path const& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// How many logged texts match the pattern.
int logged(RecordingLogger const& logger, char const* const pattern) {
    int count = 0;
    for (std::string const& text : logger.lines()) {
        count += std::regex_match(text, std::regex(pattern)) ? 1 : 0;
    }
    return count;
}

// The lit box rendered through the irradiance cache, without a secondary solver.
struct CachedBox : LitBox {
    CachedBox(int const width, int const height, int const structure = 0) : LitBox(width, height, IRRADIANCE_CACHE) {
        setInt(SettingId::ShadingSecondarySolver, NO_SECONDARY);
        setInt(SettingId::GiIcSearchStructure, structure);
    }

    using LitBox::solver;
    OctreeSolver& solver() { return LitBox::solver<OctreeSolver>(); }

    // The first hit of a ray from the point straight down, shaded (its BSDF metrics ready).
    ShadeContext shadedPoint(Pos const& origin) {
        ShadeContext context = cameraRay(origin, Dir(0.f, 0.f, -1.f));
        EXPECT_TRUE(raytracing.intersect(context));
        ShadeResult result;
        shading.sContext(context, result);
        return context;
    }

    void useCacheFile(std::filesystem::path const& folder) {
        setBool(SettingId::GiIcIncrementalBuild, true);
        settings.setProperty(SettingId::SystemWorkingDirectory,
                             Abstract::Settings::Property::makeStr(String::fromUtf8(folder.string().c_str())));
    }
};

} // namespace

// "shading.primarySolver" 5 over structure 0 makes the octree solver, which needs a secondary
// solver and loads its configuration; the cache file is found in the working directory, "/" being
// the process's current folder.
TEST(IcGiSolverTest, FactoryMakesTheOctreeSolver) {
    CachedBox box(16, 12);
    box.setInt(SettingId::ShadingSecondarySolver, 0);
    box.setInt(SettingId::GiIcMinInterpSamples, 3);
    box.prepareBox();
    OctreeSolver& solver = box.solver();
    EXPECT_TRUE(solver.needsSecondarySolver());
    EXPECT_NE(box.shading.secondarySolver().get(), static_cast<Abstract::GiSolver*>(&solver));
    EXPECT_EQ(solver.config().minInterpSamples, 3);
    EXPECT_EQ(solver.cache().recordCount(), 0);
    EXPECT_EQ(solver.cache().structure().nodeCount(), 1);
    EXPECT_EQ(solver.cache().sceneBox(), box.raytracing.sceneBox());
    EXPECT_GE(solver.memoryConsumption(), sizeof(OctreeSolver));

    EXPECT_TRUE(OctreeSolver::cacheFilePath(box.settings).text() ==
                (Io::workingDirectory() / String("incrementalIc.dat")).text());
    box.settings.setProperty(SettingId::SystemWorkingDirectory, Abstract::Settings::Property::makeStr("/tmp/ic"));
    box.settings.setProperty(SettingId::GiIcIncrementalFilename, Abstract::Settings::Property::makeStr("a.dat"));
    EXPECT_TRUE(OctreeSolver::cacheFilePath(box.settings).text() == String("/tmp/ic/a.dat"));

    // The path count is the region's area times the density; an empty region has none.
    box.setFloat(SettingId::GiRadcachePrecompDensity, 2.5f);
    EXPECT_EQ(OctreeSolver::pathCount(box.settings), 16 * 12 * 5 / 2);
    box.setInt(SettingId::ImageRegionStartX, 20);
    EXPECT_EQ(OctreeSolver::pathCount(box.settings), 0);
}

// A closed box whose walls emit 1 and reflect 0.5 has radiance 1 / (1 - 0.5) = 2 everywhere: the
// emission seen (1), the direct light of the other walls (0.5) and the cache's irradiance (1)
// times the albedo. The irradiance is uniform, so the interpolation is exact up to the records'
// noise; so with each search structure.
TEST(IcGiSolverTest, FurnaceRendersTwo) {
    for (int const structure : STRUCTURES) {
        RenderSession furnace(32, 24);
        furnace.setInt(SettingId::ShadingPrimarySolver, IRRADIANCE_CACHE);
        furnace.setInt(SettingId::ShadingSecondarySolver, NO_SECONDARY);
        furnace.setInt(SettingId::GiIcSearchStructure, structure);
        furnace.setInt(SettingId::ProgressivePassLimit, 8);
        furnace.addFurnace(1.f, 0.5f);
        furnace.prepare();
        furnace.shading.precompute();
        EXPECT_GT(furnace.statistic(Statistic::IRRADIANCE_CACHE_RECORDS), 10u) << structure;
        furnace.render();
        EXPECT_NEAR(furnace.meanBeauty(), 2.0, 0.04) << structure;
        // Every camera sample asked the cache once, and blended records there.
        std::uint64_t const attempts = furnace.statistic(Statistic::IRRADIANCE_CACHE_INTERPOLATIONS);
        EXPECT_EQ(attempts, furnace.statistic(Statistic::SAMPLES)) << structure;
        EXPECT_GE(furnace.statistic(Statistic::IRRADIANCE_CACHE_RECORDS_USED), 2u * attempts) << structure;
    }
}

// The lit box through the cache against the same box path-traced bounce after bounce by the
// renderer's own kernels (a solver that refuses every lookup), block by block. The interpolation
// is biased, bounded by the maximum error, the smoothing and the colour threshold: 5% per block.
// The render-time lookups are counted (the precomputation's are not) and add no record. The three
// search structures find the same records, so their images differ by the precomputations' noise
// only: 2% per block.
TEST(IcGiSolverTest, BoxAgreesWithPathTracingBlockByBlock) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    std::vector<double> const expected = LitBox::pathTracedBlocks(WIDTH, HEIGHT, 64);

    std::vector<std::vector<double>> blocks;
    for (int const structure : STRUCTURES) {
        CachedBox cached(WIDTH, HEIGHT, structure);
        cached.setInt(SettingId::ProgressivePassLimit, 16);
        cached.prepareBox();
        cached.shading.precompute();
        std::uint64_t const records = cached.statistic(Statistic::IRRADIANCE_CACHE_RECORDS);
        EXPECT_GT(records, 20u) << structure;
        EXPECT_EQ(cached.statistic(Statistic::IRRADIANCE_CACHE_INTERPOLATIONS), 0u) << structure;
        cached.render();
        std::uint64_t const attempts = cached.statistic(Statistic::IRRADIANCE_CACHE_INTERPOLATIONS);
        EXPECT_GE(attempts, cached.statistic(Statistic::SAMPLES) * 99u / 100u) << structure;
        EXPECT_GE(cached.statistic(Statistic::IRRADIANCE_CACHE_RECORDS_REPORTED),
                  cached.statistic(Statistic::IRRADIANCE_CACHE_RECORDS_USED))
            << structure;
        EXPECT_GE(cached.statistic(Statistic::IRRADIANCE_CACHE_RECORDS_USED), attempts) << structure;
        EXPECT_EQ(cached.statistic(Statistic::IRRADIANCE_CACHE_RECORDS_RENDERING), 0u) << structure;
        EXPECT_EQ(cached.statistic(Statistic::IRRADIANCE_CACHE_RECORDS), records) << structure;

        std::string const name = "structure " + std::to_string(structure);
        cached.expectBlocksNear(expected, 0.05, 0.05, name.c_str());
        blocks.push_back(cached.blockMeans());
    }
    for (std::size_t s = 1; s < blocks.size(); ++s) {
        for (std::size_t b = 0; b < blocks[0].size(); ++b) {
            EXPECT_NEAR(blocks[s][b], blocks[0][b], 0.02 * blocks[0][b]) << "structure " << s << ", block " << b;
        }
    }
}

// The precomputation's answers at a point: red where the empty cache made a record, black where
// the records blend (viz off), green where the factory refused one; with viz Indirect the
// irradiance times the albedo. A point that reflects nothing diffusely asks nothing. The fill
// leaves no previsualisation in the frame buffer.
TEST(IcGiSolverTest, PrecomputationColoursEachAnswer) {
    CachedBox box(16, 12);
    box.settings.setValue<SettingId::GiIcViz>(IcVizType::Off);
    box.setInt(SettingId::GiIcMinInterpSamples, 1);
    box.setBool(SettingId::SystemShowPrevisualizations, true);
    box.prepareBox();
    OctreeSolver& solver = box.solver();
    IcRecordFactory factory(SolverParts::of(box.session), solver.config());
    ShadeContext context = box.shadedPoint(Pos(0.f, 0.f, 0.9f));
    auto const wide = [](float r, float g, float b) {
        return WideRGB::fromFloat4(linRGB2linWideRGBMatrix.transformPoint(Float4(r, g, b, 0.f)));
    };
    // The records go to the point's chunk, which the next lookup also weighs.
    std::vector<IcRecord> own;
    EXPECT_EQ(solver.precomputeInPoint(context, factory, own), wide(1.f, 0.f, 0.f));
    EXPECT_EQ(own.size(), 1u);
    EXPECT_EQ(solver.precomputeInPoint(context, factory, own), WideRGB(0.f));
    EXPECT_EQ(own.size(), 1u);
    EXPECT_EQ(solver.cache().recordCount(), 0);

    ShadeContext black = context;
    black.bsdf.diffuse = WideRGB(0.f);
    black.bsdf.translucency = WideRGB(0.f);
    EXPECT_EQ(solver.precomputeInPoint(black, factory, own), WideRGB(0.f));

    // A floor point at the foot of the red wall: every first-pass ray towards the wall is too near.
    ShadeContext const corner = box.shadedPoint(Pos(-0.9999f, 0.f, 0.9f));
    EXPECT_EQ(solver.precomputeInPoint(corner, factory, own), wide(0.f, 1.f, 0.f));
    EXPECT_EQ(box.statistic(Statistic::IRRADIANCE_CACHE_REJECTED), 1u);

    box.settings.setValue<SettingId::GiIcViz>(IcVizType::Indirect);
    box.prepareBox();
    OctreeSolver& indirect = box.solver();
    IcRecordFactory second(SolverParts::of(box.session), indirect.config());
    context = box.shadedPoint(Pos(0.f, 0.f, 0.9f));
    std::vector<IcRecord> made;
    WideRGB const color = indirect.precomputeInPoint(context, second, made);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(color, made[0].irradiance * context.bsdf.diffuse);
    WideRGB const blended = indirect.precomputeInPoint(context, second, made);
    EXPECT_NEAR(blended.g, color.g, 1e-3f);

    box.shading.precompute();
    EXPECT_EQ(box.blockMean(0, 0, 16, 12), 0.);
}

// Two incremental renders in a row: the first writes every record it made; the second starts from
// them, adds its own in the other half of the image and writes both sets. The load logs the build
// time, each precomputation its time; a damaged file fails the frame with the reader's message and
// stays as it was.
TEST(IcGiSolverTest, IncrementalRendersExtendTheCacheFile) {
    TemporaryFolder const folder("tessra-ic-incremental");
    std::filesystem::path const file = folder.path() / "incrementalIc.dat";

    CachedBox first(32, 24);
    first.useCacheFile(folder.path());
    first.setInt(SettingId::ImageRegionEndX, 16);
    first.prepareBox();
    EXPECT_FALSE(std::filesystem::exists(file));
    first.shading.precompute();
    Stack<IcRecord, HeapAllocator, int> const& made = first.solver().cache().records();
    ASSERT_GT(made.size(), 0);
    ASSERT_EQ(std::filesystem::file_size(file), 12u + 128u * std::uint64_t(made.size()));
    EXPECT_EQ(logged(first.logger, "IC precomputation time: [0-9]+ms"), 1);
    EXPECT_EQ(logged(first.logger, "ICstruct build time: [0-9]+ms"), 0);

    CachedBox second(32, 24);
    second.useCacheFile(folder.path());
    second.setInt(SettingId::ImageRegionStartX, 16);
    second.prepareBox();
    second.shading.precompute();
    EXPECT_EQ(logged(second.logger, "ICstruct build time: [0-9]+ms"), 1);
    Stack<IcRecord, HeapAllocator, int> const& both = second.solver().cache().records();
    ASSERT_GT(both.size(), made.size());
    for (int i = 0; i < made.size(); ++i) {
        ASSERT_EQ(both[i].position, made[i].position) << i;
        ASSERT_EQ(both[i].irradiance, made[i].irradiance) << i;
        // The same camera: the load clamps nothing; the second fill may lower radii only.
        ASSERT_LE(both[i].radius, made[i].radius) << i;
    }
    EXPECT_EQ(second.statistic(Statistic::IRRADIANCE_CACHE_RECORDS), std::uint64_t(both.size()));
    EXPECT_EQ(std::filesystem::file_size(file), 12u + 128u * std::uint64_t(both.size()));

    std::string damaged = contentOf(file);
    damaged[0] = 'x';
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    CachedBox third(32, 24);
    third.useCacheFile(folder.path());
    third.prepareBox();
    EXPECT_EQ(messageOf([&] { third.shading.precompute(); }), "checkGuard() failed. Guard: 3735508108");
    EXPECT_EQ(contentOf(file), damaged);
}

namespace {

// The records of the frame's solver over the structure, and its answers at the first records'
// positions.
template <typename Structure>
std::vector<bool> answersAtRecords(CachedBox& box, Stack<IcRecord, HeapAllocator, int>& records, int const count) {
    auto const& cache = box.template solver<IcGiSolver<IrradianceCache<Structure>>>().cache();
    records = Stack<IcRecord, HeapAllocator, int>(cache.records());
    std::vector<bool> answers;
    for (int i = 0; i < std::min(count, records.size()); ++i) {
        WideRGB irradiance;
        answers.push_back(cache.lookup(records[i].position, records[i].normal, false, irradiance));
    }
    return answers;
}

} // namespace

// A cache file written through the octree loads through the kd-tree and the BVH (a load without
// tracing: the render region is empty): the same records, and lookups at them answer as the
// octree's do.
TEST(IcGiSolverTest, CacheFilesLoadWithEveryStructure) {
    TemporaryFolder const folder("tessra-ic-structures");
    CachedBox writer(32, 24, 0);
    writer.useCacheFile(folder.path());
    writer.prepareBox();
    writer.shading.precompute();
    Stack<IcRecord, HeapAllocator, int> written;
    std::vector<bool> const expected = answersAtRecords<IcMultirefOctree>(writer, written, 200);
    ASSERT_GT(written.size(), 20);

    for (int const structure : {1, 2}) {
        CachedBox reader(32, 24, structure);
        reader.useCacheFile(folder.path());
        reader.setInt(SettingId::ImageRegionStartX, 32);
        reader.prepareBox();
        reader.shading.precompute();
        EXPECT_EQ(logged(reader.logger, "ICstruct build time: [0-9]+ms"), 1) << structure;
        Stack<IcRecord, HeapAllocator, int> loaded;
        std::vector<bool> const answers = structure == 1
                                              ? answersAtRecords<IcMultirefKdTree>(reader, loaded, 200)
                                              : answersAtRecords<IcBvh>(reader, loaded, 200);
        ASSERT_EQ(loaded.size(), written.size()) << structure;
        for (int i = 0; i < loaded.size(); ++i) {
            ASSERT_EQ(std::memcmp(&loaded[i], &written[i], sizeof(IcRecord)), 0) << structure << ", record " << i;
        }
        EXPECT_EQ(answers, expected) << structure;
    }
}

// "gi.ic.searchStructure" 1 and 2 make the kd-tree and BVH solvers, each built over no records.
// Their memory estimates: the solver, 128 bytes per record of the store's capacity, and the
// structure's own (see the structures' tests).
TEST(IcGiSolverTest, FactoryMakesTheKdTreeAndBvhSolvers) {
    CachedBox kdBox(16, 12, 1);
    kdBox.prepareBox();
    KdTreeSolver& kdTree = kdBox.solver<KdTreeSolver>();
    EXPECT_TRUE(kdTree.needsSecondarySolver());
    EXPECT_EQ(kdTree.cache().structure().nodeCount(), 1);
    kdBox.shading.precompute();
    auto const& tree = kdTree.cache().structure();
    ASSERT_GT(tree.sphereCount(), 0);
    EXPECT_EQ(tree.sphereCount(), kdTree.cache().recordCount());
    EXPECT_EQ(kdTree.memoryConsumption(),
              sizeof(KdTreeSolver) + 128u * std::uint64_t(kdTree.cache().records().capacity()) +
                  tree.memoryConsumption());

    CachedBox bvhBox(16, 12, 2);
    bvhBox.prepareBox();
    BvhSolver& bvh = bvhBox.solver<BvhSolver>();
    EXPECT_EQ(bvh.cache().structure().nodeCount(), 1);
    EXPECT_EQ(bvh.cache().structure().recordCount(), 0);
    bvhBox.shading.precompute();
    EXPECT_EQ(bvh.cache().structure().recordCount(), bvh.cache().recordCount());
    EXPECT_EQ(bvh.memoryConsumption(), sizeof(BvhSolver) + 128u * std::uint64_t(bvh.cache().records().capacity()) +
                                           bvh.cache().structure().memoryConsumption());
}

// The fill's records, their order and radii included, are the same bytes whatever the number of
// workers: the rounds' chunks run in the order their survey gives, which differs from the path
// order and, with one worker, keeps each chunk's records from mixing with the others'.
TEST(IcGiSolverTest, FillDoesNotDependOnTheWorkers) {
    auto const fill = [](int const workers) {
        WorkerLimit const limit(workers);
        CachedBox box(48, 32);
        box.setFloat(SettingId::GiRadcachePrecompDensity, 1.f);
        box.prepareBox();
        box.shading.precompute();
        auto const& records = box.solver().cache().records();
        return std::vector<IcRecord>(records.data(), records.data() + records.size());
    };
    std::vector<IcRecord> const one = fill(1);
    EXPECT_GT(one.size(), 40u);
    for (int const workers : {2, 3, 8}) {
        std::vector<IcRecord> const many = fill(workers);
        ASSERT_EQ(many.size(), one.size()) << workers;
        EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(IcRecord)), 0) << workers;
    }
}
