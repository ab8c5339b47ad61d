#include "tests/support/ExrImage.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

// The parts of a scene a test varies: the environment element's content, a sun element and the
// sphere's material content.
struct Lights {
    std::string environment = "0.2 0.2 0.2";
    std::string sun;
    std::string material;
};

// The program on a sphere seen from outside under the lights, one pass of a small image into
// out.exr.
ProgramResult renderUnder(Testing::TemporaryFolder const& folder, Lights const& lights) {
    std::ofstream(folder.path() / "scene.scn")
        << "<scene><confFile>scene.conf</confFile><environment>" << lights.environment << "</environment>" << lights.sun
        << "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll></camera>"
           "<geometryGroup><object class='sphere'><materialId>0</materialId></object>"
           "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'>"
        << lights.material << "</material></instance></geometryGroup></scene>";
    std::ofstream(folder.path() / "scene.conf")
        << "int image.width = 16\nint image.height = 12\nint progressive.passLimit = 1\n";
    return runProgram(TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-o", "out.exr"}, folder.path().string(),
                      {"DISPLAY="});
}

Lights environment(std::string const& text) {
    Lights lights;
    lights.environment = text;
    return lights;
}

Lights sky(std::string const& multiplier) {
    return environment("<map class='sky'><groundColor>0.2 0.2 0.2</groundColor><multiplier>" + multiplier +
                       "</multiplier></map>");
}

Lights sun(std::string const& colour) {
    Lights lights = environment("<map class='sky'><groundColor>0.2 0.2 0.2</groundColor></map>");
    lights.sun = "<sun><color>" + colour + "</color><dirTo>0 -1 0.3</dirTo></sun>";
    return lights;
}

Lights emission(std::string const& colour) {
    Lights lights;
    lights.material = "<emission><color>" + colour + "</color></emission>";
    return lights;
}

// Pixels of every channel of the image that are not finite.
int nonFinitePixels(Testing::ExrImage const& image) {
    int count = 0;
    for (auto const& [name, plane] : image.planes) {
        for (float const value : plane) {
            count += std::isfinite(value) ? 0 : 1;
        }
    }
    return count;
}

// Radiance so high that a path's products leave the float range turned the image into
// not-a-number without a word. The environment's, an emission's and the sun's colour and the sky's
// multiplier are refused where they are read, naming the value.
TEST(LightRangeTest, LightsBrighterThanTheFrameCanHoldAreRefusedNamingTheValue) {
    struct Case {
        Lights lights;
        char const* message;
    };
    Case const cases[] = {
        {environment("3e38 3e38 3e38"), "Invalid environment color '3e+38 3e+38 3e+38': every channel of a light's"},
        {environment("1 -2e12 1"), "Invalid environment color '1 -2e+12 1'"},
        {emission("3e38 3e38 3e38"), "Invalid emission color '3e+38 3e+38 3e+38'"},
        {sky("3e38"), "Invalid sky multiplier '3e+38': a light's multiplier must be finite and at most 1e+06"},
        {sky("2e6"), "Invalid sky multiplier '2e+06'"},
        {sun("3e38 3e38 3e38"), "Invalid sun color '3e+38 3e+38 3e+38'"},
    };
    for (Case const& c : cases) {
        Testing::TemporaryFolder const folder("tessra-light-range");
        ProgramResult const result = renderUnder(folder, c.lights);
        EXPECT_EQ(result.exitCode, 1) << c.message << "\n" << result.standardError;
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.exr")) << c.message;
    }
}

// Lights at the bound render a finite image without a word; a light the parsers cannot bound (a
// colour map multiplied beyond the float range) still leaves every pixel finite, and the frame
// says how many of its samples were brought into range.
TEST(LightRangeTest, EveryPixelStaysFiniteAndSamplesBroughtIntoRangeAreSaid) {
    struct Case {
        char const* name;
        Lights lights;
        bool warned;
    };
    Case const cases[] = {
        {"environment at the bound", environment("1e12 1e12 1e12"), false},
        {"emission at the bound", emission("1e12 1e12 1e12"), false},
        {"sky at the bound", sky("1e6"), false},
        {"sun at the bound", sun("1e12 1e12 1e12"), false},
        {"environment map beyond the float range",
         environment("<map class='toneMap'><multiplier>3e38 3e38 3e38</multiplier><child>1e10 1e10 1e10</child>"
                     "</map>"),
         true},
    };
    std::string const warning = " samples of this frame were not a number, infinite or beyond 1e+30 in size";
    for (Case const& c : cases) {
        Testing::TemporaryFolder const folder("tessra-light-range");
        ProgramResult const result = renderUnder(folder, c.lights);
        ASSERT_EQ(result.exitCode, 0) << c.name << "\n" << result.standardError;
        std::string const all = result.standardOutput + result.standardError;
        EXPECT_EQ(all.find(warning) != std::string::npos, c.warned) << c.name << "\n" << all;
        Testing::ExrImage const image = Testing::readExrImage((folder.path() / "out.exr").string());
        ASSERT_TRUE(image.hasChannel("R")) << c.name;
        EXPECT_EQ(nonFinitePixels(image), 0) << c.name;
    }
}

} // namespace
} // namespace Tessra
