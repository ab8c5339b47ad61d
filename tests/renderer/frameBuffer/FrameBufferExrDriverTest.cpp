#include "renderer/frameBuffer/FbExrNames.h"
#include "tests/support/ExrImage.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <OpenEXR/ImfStringAttribute.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// The program of that name in a folder of PATH; the name itself when there is none.
std::string onPath(std::string const& name) {
    char const* const folders = std::getenv("PATH");
    std::string rest = folders ? folders : "";
    while (!rest.empty()) {
        std::size_t const colon = rest.find(':');
        std::filesystem::path const candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return name;
}

// A sphere under a white sky with two render elements, rendered by the driver in a folder of its own.
class FrameBufferExrDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("scene.scn",
              "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
              "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
              "</camera><renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
              "<renderElement class='ZDEPTH' instanceName='depth'><minimalT>1</minimalT><maximalT>10</maximalT>"
              "</renderElement><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
              "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
              "</geometryGroup></scene>");
        write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                            "int shading.primarySolver = 0\n");
        write("wide.conf", "int image.width = 32\n");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    ProgramResult driver(std::vector<std::string> const& arguments) const {
        return runProgram(FB_EXR_DRIVER_PROGRAM, arguments, mFolder.path().string(), {"DISPLAY="});
    }

    std::string path(std::string const& name) const { return (mFolder.path() / name).string(); }

    TemporaryFolder const mFolder{"tessra-fb-exr-driver"};
};

TEST_F(FrameBufferExrDriverTest, StripsRenderedApartMergeIntoTheWhole) {
    ProgramResult const rendered = driver({"render", "scene.scn", "--dump", "whole.exr", "--dump", "top.exr", "0", "0",
                                           "24", "6", "--dump", "bottom.exr", "0", "6", "24", "16"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.standardError;
    ExrImage const whole = readExrImage(path("whole.exr"));
    EXPECT_EQ(readExrImage(path("top.exr")).height(), 6);
    // The record holds the render's counts: rays, samples (24 x 16 pixels, one pass), passes.
    std::string const record = whole.header.typedAttribute<Imf::StringAttribute>(DR_METADATA_NAME).value();
    EXPECT_NE(record.find(" 384 1 "), std::string::npos) << record;

    ProgramResult const merged = driver({"merge", "scene.scn", "--into", "merged.exr", "top.exr", "bottom.exr"});
    ASSERT_EQ(merged.exitCode, 0) << merged.standardError;
    EXPECT_NE(merged.standardOutput.find("merged top.exr: "), std::string::npos) << merged.standardOutput;
    EXPECT_NE(merged.standardOutput.find("merged bottom.exr: "), std::string::npos) << merged.standardOutput;
    EXPECT_NE(merged.standardOutput.find("channelsMissing 0\n"), std::string::npos) << merged.standardOutput;
    ExrImage const result = readExrImage(path("merged.exr"));
    ASSERT_EQ(result.planes.size(), whole.planes.size());
    for (auto const& [name, plane] : whole.planes) {
        std::vector<float> const& again = result.planes.at(name);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            ASSERT_TRUE(name == "A" ? withinUlp(plane[i], again[i]) : sameBits(plane[i], again[i])) << name << " " << i;
        }
    }
}

TEST_F(FrameBufferExrDriverTest, RefusedDumpsAreNamedAndFailTheRun) {
    ProgramResult const rendered = driver({"render", "scene.scn", "--dump", "whole.exr"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.standardError;
    write("bogus.exr", "not an image");
    ProgramResult const merged =
        driver({"merge", "scene.scn", "-c", "wide.conf", "--into", "merged.exr", "whole.exr", "bogus.exr"});
    EXPECT_EQ(merged.exitCode, 1);
    EXPECT_NE(merged.standardOutput.find("refused whole.exr\n"), std::string::npos) << merged.standardOutput;
    EXPECT_NE(merged.standardOutput.find("refused bogus.exr\n"), std::string::npos) << merged.standardOutput;
    EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "merged.exr"));
}

// OpenEXR's own tools read a dump and show its attributes and channels.
TEST_F(FrameBufferExrDriverTest, OpenExrToolsReadADump) {
    ProgramResult const rendered = driver({"render", "scene.scn", "--dump", "whole.exr"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.standardError;
    ProgramResult const header = runProgram(onPath("exrheader"), {path("whole.exr")});
    ASSERT_EQ(header.exitCode, 0) << header.standardError;
    for (char const* const expected : {"tessra.isTessraExr", "tessra.customMetadata", "tessra.renderstamp",
                                       "tessra.colorMapping.tm", "tessra.channel.normals", "tessra.channel.depth",
                                       "TESSRA_FB_WEIGHTS", "normals.R", "depth.B", "zip"}) {
        EXPECT_NE(header.standardOutput.find(expected), std::string::npos) << expected << "\n" << header.standardOutput;
    }
    // exrinfo of OpenEXR 3.1 exits with a status it never sets (seen nonzero on a quarter of the
    // runs over one unchanged file), so it is judged by what it prints: a file it cannot read is
    // named on its standard error, and its attributes are then missing.
    ProgramResult const info = runProgram(onPath("exrinfo"), {"-a", "-v", path("whole.exr")});
    EXPECT_EQ(info.standardError, "");
    for (char const* const expected : {"tessra.stats.passes", "TESSRA_FB_WEIGHTS", "normals.G"}) {
        EXPECT_NE(info.standardOutput.find(expected), std::string::npos) << expected << "\n" << info.standardOutput;
    }
}

} // namespace
