#include "tests/support/GreyBoxFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RenderPriority.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::NORMAL_PRIORITY;
using Testing::ProgramResult;
using Testing::runProgram;

// One configuration of the table: its name and the lines of its configuration file.
struct Configuration {
    char const* name;
    char const* lines;
};

// The default render, every GI solver besides the default radiance cache ("shading.primarySolver"
// 1) and every engine besides the default progressive one ("shading.renderEngine" 2).
constexpr Configuration DEFAULT = {"default", ""};
constexpr Configuration CONFIGURATIONS[] = {
    DEFAULT,
    {"photon map", "int shading.primarySolver = 2\n"},
    {"virtual point lights", "int shading.primarySolver = 3\n"},
    {"irradiance cache", "int shading.primarySolver = 5\n"},
    {"path tracer engine", "int shading.renderEngine = 0\n"},
    {"light tracer engine", "int shading.renderEngine = 1\n"},
    {"bidirectional engine", "int shading.renderEngine = 3\n"},
    {"light engine", "int shading.renderEngine = 4\n"},
    {"photon engine", "int shading.renderEngine = 5\n"},
};

// A small image, a pass limit and a seed. Adaptive sampling (on by default) recomputes the
// importance after the first five passes. The caches' precomputations are made small: 20,000
// radiance-cache paths in several rounds, records shaded at a low quality, 20,000 photons or light
// paths, small batches for the engines that trace light before every pass. The runs render at the
// normal priority (NORMAL_PRIORITY).
constexpr char const* COMMON_SETTINGS =
    "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 10\nint progressive.timeLimit = 0\n"
    "int system.randomSeed = 77\nfloat gi.radcache.precompDensity = 0.02\nint gi.radcache.recordQuality = 8\n"
    "int gi.photons.emitted = 20000\nint gi.vpl.emittedCount = 20000\nint gi.vpl.progressiveBatch = 200\n"
    "int gi.ppm.photonsPerIter = 4000\n";

// The worker counts compared; the first is also rendered twice.
constexpr int WORKER_COUNTS[] = {1, 2, 3, 8};

class ReproducibleRenderTest : public ::testing::Test {
protected:
    void SetUp() override { Testing::writeGreyBox(mFolder.path(), "box.scn"); }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    std::string read(std::string const& name) const {
        std::ifstream in(mFolder.path() / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The raw image of the scene rendered under the configuration with that many workers, as the
    // bytes of its EXR file.
    std::string render(std::string const& scene, Configuration const& configuration, int const workers) const {
        write("run.conf", std::string(COMMON_SETTINGS) + NORMAL_PRIORITY + configuration.lines +
                              "int system.numThreads = " + std::to_string(workers) + "\n");
        std::filesystem::remove(mFolder.path() / "out.exr");
        ProgramResult const result =
            runProgram(TESSRA_STANDALONE_PROGRAM, {scene, "-silent", "-c", "run.conf", "-oAR", "out.exr"},
                       mFolder.path().string(), {"DISPLAY="});
        EXPECT_EQ(result.exitCode, 0) << configuration.name << ": " << result.standardError;
        return read("out.exr");
    }

    // The configuration renders the same image, bit for bit, for every worker count and twice with
    // the first.
    void expectSameImages(std::string const& scene, Configuration const& configuration) const {
        std::string const first = render(scene, configuration, WORKER_COUNTS[0]);
        ASSERT_FALSE(first.empty()) << configuration.name;
        EXPECT_TRUE(render(scene, configuration, WORKER_COUNTS[0]) == first)
            << configuration.name << ": a second run differs";
        for (int const workers : WORKER_COUNTS) {
            if (workers != WORKER_COUNTS[0]) {
                EXPECT_TRUE(render(scene, configuration, workers) == first)
                    << configuration.name << ": " << workers << " workers differ from " << WORKER_COUNTS[0];
            }
        }
    }

    Testing::TemporaryFolder const mFolder{"tessra-reproducible-render"};
};

// One test per configuration, so that each is a test program's run of its own.
class ReproducibleBoxTest : public ReproducibleRenderTest, public ::testing::WithParamInterface<Configuration> {};

TEST_P(ReproducibleBoxTest, TheBoxRendersTheSameForAnyWorkers) {
    expectSameImages("box.scn", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Configurations, ReproducibleBoxTest, ::testing::ValuesIn(CONFIGURATIONS),
                         [](::testing::TestParamInfo<Configuration> const& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The bundled scene's load takes most of a run: its default render only.
TEST_F(ReproducibleRenderTest, TheBundledSceneRendersTheSameForAnyWorkers) {
    std::filesystem::path const resources =
        std::filesystem::path(TESSRA_STANDALONE_PROGRAM).parent_path() / "resources";
    expectSameImages((resources / "packed.data").string(), DEFAULT);
}

} // namespace
} // namespace Tessra
