#include "tests/standalone/parsers/ReferenceChains.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

// The program on a sphere of the library material "deep" (Layered materials nested as `fanOuts`
// says), an 8 x 8 image of 4 passes with path-traced GI.
ProgramResult renderDeep(Testing::TemporaryFolder const& folder, std::vector<int> const& fanOuts,
                         bool const byReference) {
    std::ofstream(folder.path() / "deep.mtl") << "<mtlLib>" << Testing::nestedLayeredMaterial(fanOuts, byReference)
                                              << "</mtlLib>";
    std::ofstream(folder.path() / "scene.scn")
        << "<scene><confFile>scene.conf</confFile><mtlLib>deep.mtl</mtlLib><environment>1 1 1</environment>"
           "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll></camera>"
           "<geometryGroup><object class='sphere'><materialId>0</materialId></object>"
           "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='reference'>deep</material>"
           "</instance></geometryGroup></scene>";
    std::ofstream(folder.path() / "scene.conf")
        << "int image.width = 8\nint image.height = 8\nint progressive.passLimit = 4\nint progressive.timeLimit = 0\n"
           "int shading.primarySolver = 0\n";
    return runProgram(TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-o", "out.png"}, folder.path().string(),
                      {"DISPLAY="});
}

// What one shading point of a Layered material evaluates grows with its nesting faster than its
// maps and materials do (each level evaluates its layers' coverage and weights again): nested four
// deep it is refused while the scene loads, naming the material, and nothing is written; three
// deep it renders.
TEST(CostlyMaterialRenderTest, NestedLayeredMaterialsPastTheLimitAreRefusedAtLoad) {
    struct Case {
        std::vector<int> fanOuts;
        bool byReference;
        int exitCode;
        char const* message;
    };
    Case const cases[] = {
        {{8, 8, 8, 6}, false, 1,
         "The definition 'deep' evaluates more than 100000 maps and materials at every shading point, counting "
         "each reference with everything it names (passed at a Layered material, which evaluates its layers' "
         "coverage and weights again)"},
        {{8, 8, 8, 6}, true, 1, "The definition 'deep' evaluates more than 100000 maps and materials"},
        {{8, 8, 6}, false, 0, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.fanOuts.size()) + (c.byReference ? " levels by reference" : " levels"));
        Testing::TemporaryFolder const folder("tessra-deep-material");
        ProgramResult const result = renderDeep(folder, c.fanOuts, c.byReference);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
        EXPECT_EQ(std::filesystem::exists(folder.path() / "out.png"), c.exitCode == 0);
        if (c.message) {
            EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
            EXPECT_NE(result.standardError.find("deep.mtl"), std::string::npos) << result.standardError;
        }
    }
}

} // namespace
} // namespace Tessra
