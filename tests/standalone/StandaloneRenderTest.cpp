#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// A sphere under a white sky with two render elements, and configuration files in its folder.
class StandaloneRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mFolder.path() / "out");
        write("scene.scn",
              "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
              "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
              "</camera><renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
              "<renderElement class='ZDEPTH' instanceName='../depth'><minimalT>1</minimalT><maximalT>10</maximalT>"
              "</renderElement><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
              "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
              "</geometryGroup></scene>");
        write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                            "int shading.primarySolver = 0\n");
        write("a.conf", "int image.width = 40\n");
        write("b.conf", "int image.width = 32\n");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    ProgramResult run(std::vector<std::string> const& arguments) const {
        return runProgram(TESSRA_STANDALONE_PROGRAM, arguments, mFolder.path().string(), {"DISPLAY="});
    }

    Testing::TemporaryFolder const mFolder{"tessra-standalone-render"};
};

// The width of a PNG from its header.
int pngWidth(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
}

TEST_F(StandaloneRenderTest, SilentRenderWritesTheImageAndOneFilePerElement) {
    ProgramResult const result = run(
        {"scene.scn", "-silent", "-c", "a.conf", "-C", "b.conf", "-oa", (mFolder.path() / "out" / "out.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(mFolder.path() / "out")) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    // Element names follow the stem directly; "../depth" stays inside the output folder.
    EXPECT_EQ(files, (std::vector<std::string>{"out.._depth.png", "out.png", "outnormals.png"}));
    // The later "-c" file wins over the earlier one and over the scene's own.
    EXPECT_EQ(pngWidth(mFolder.path() / "out" / "out.png"), 32);
}

TEST_F(StandaloneRenderTest, AFailedFrameWritesNoOutputAndExitsWithAnError) {
    // The frame stops at the irradiance cache's precomputation, whose cache file is damaged.
    // One pass, so that a frame that does not fail ends the run rather than rendering on.
    write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                        "int shading.primarySolver = 5\n");
    write("broken.dat", "not an irradiance cache");
    write("fail.conf", "bool gi.ic.incrementalBuild = true\nstring system.workingDirectory = \"" +
                           mFolder.path().string() + "\"\nstring gi.ic.incrementalFilename = \"broken.dat\"\n");
    ProgramResult const result =
        run({"scene.scn", "-silent", "-c", "fail.conf", "-o", (mFolder.path() / "out" / "out.png").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("ERROR: "), std::string::npos) << result.standardError;
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.path() / "out"));
}

// An output that cannot be written fails the run with the file's name, and what was at the target
// stays: a missing folder, and a folder in the target's place.
TEST_F(StandaloneRenderTest, AnOutputThatCannotBeWrittenFailsTheRunAndKeepsTheTarget) {
    std::filesystem::create_directories(mFolder.path() / "out" / "taken.png");
    for (std::string const name : {"missing/out.png", "taken.png"}) {
        std::string const target = (mFolder.path() / "out" / name).string();
        ProgramResult const result = run({"scene.scn", "-silent", "-o", target});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_NE(result.standardError.find("'" + target + "'"), std::string::npos)
            << result.standardError;
    }
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.path() / "out" / "taken.png"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "out" / "missing"));
}

// The bundled benchmark scene from its pack file, in benchmark mode with the short configuration: the
// results file is written into the working folder and the temporary folder is gone.
TEST_F(StandaloneRenderTest, BenchmarkModeRendersThePackAndWritesTheResults) {
    std::filesystem::path const resources = std::filesystem::path(TESSRA_BENCHMARK_PROGRAM).parent_path() / "resources";
    ProgramResult const result = run({(resources / "packed.data").string(), "-bench", "-silent", "-c",
                                      (resources / "short.conf").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    std::filesystem::path const results = mFolder.path() / "TessraBenchmarkResult.txt";
    ASSERT_TRUE(std::filesystem::exists(results));
    std::ifstream in(results);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Average "), std::string::npos) << text;
    EXPECT_NE(result.standardOutput.find(results.string()), std::string::npos) << result.standardOutput;
}

// A render node has no display at all: a silent render there stamps its image as it does under a
// display. The scene is black, so the stamp's pixels are its own ink, (s + 0) / 2.
TEST_F(StandaloneRenderTest, ASilentRenderWithoutADisplayStampsItsImageAsUnderADisplay) {
    char const* const display = std::getenv("DISPLAY");
    if (!display || !*display) {
        GTEST_SKIP() << "no display to compare with";
    }
    write("black.scn", "<scene><confFile>black.conf</confFile><environment>0 0 0</environment>"
                       "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
                       "</camera><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
                       "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
                       "</geometryGroup></scene>");
    write("black.conf", "int image.width = 200\nint image.height = 24\nint progressive.passLimit = 1\n"
                        "string renderStamp = \"Tessra | Passes: %pp | Wg_\"\nbool renderstamp.use = true\n");
    std::string const headless = (mFolder.path() / "out" / "headless.png").string();
    std::string const displayed = (mFolder.path() / "out" / "displayed.png").string();
    ProgramResult const withoutDisplay = runProgram(TESSRA_STANDALONE_PROGRAM, {"black.scn", "-silent", "-o", headless},
                                                    mFolder.path().string(), {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(withoutDisplay.exitCode, 0) << withoutDisplay.standardError;
    EXPECT_NE(withoutDisplay.standardError.find("no display could be opened"), std::string::npos);
    ProgramResult const withDisplay =
        runProgram(TESSRA_STANDALONE_PROGRAM, {"black.scn", "-silent", "-o", displayed}, mFolder.path().string());
    ASSERT_EQ(withDisplay.exitCode, 0) << withDisplay.standardError;

    Image const expected(FilePath(String::fromUtf8(displayed.c_str())), ImageFormat::FROM_FILE_NAME);
    Image const actual(FilePath(String::fromUtf8(headless.c_str())), ImageFormat::FROM_FILE_NAME);
    ASSERT_EQ(actual.descriptor().width, 200);
    ASSERT_EQ(actual.descriptor().height, 24);
    ASSERT_EQ(expected.descriptor().width, 200);
    ASSERT_EQ(expected.descriptor().height, 24);
    // One step of the 8-bit output, with the gamma applied, and a little antialiasing.
    constexpr float TOLERANCE = 0.1f;
    int inked = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 200; ++x) {
            Float4 const want = expected.getRgba(x, y);
            Float4 const got = actual.getRgba(x, y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(got[c], want[c], TOLERANCE) << x << ", " << y;
            }
            inked += want[0] > 0.05f;
        }
    }
    EXPECT_GT(inked, 30);
}

} // namespace
} // namespace Tessra
