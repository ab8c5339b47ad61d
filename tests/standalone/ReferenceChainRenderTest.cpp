#include "tests/standalone/parsers/ReferenceChains.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

// The program on a sphere whose diffuse colour is the map "m<last>" of a library of chained mix
// maps, each referring to the one before it twice: one pass of a 16 x 16 image with a 5 s time
// limit.
ProgramResult renderChain(Testing::TemporaryFolder const& folder, int const last) {
    std::ofstream(folder.path() / "chain.mtl")
        << "<mtlLib>" << Testing::doublingMapChain(last)
        << "<materialDefinition name='chained'><material class='native'><diffuse><map class='reference'>m" << last
        << "</map></diffuse></material></materialDefinition></mtlLib>";
    std::ofstream(folder.path() / "scene.scn")
        << "<scene><confFile>scene.conf</confFile><mtlLib>chain.mtl</mtlLib><environment>1 1 1</environment>"
           "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll></camera>"
           "<geometryGroup><object class='sphere'><materialId>0</materialId></object>"
           "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='reference'>chained</material>"
           "</instance></geometryGroup></scene>";
    std::ofstream(folder.path() / "scene.conf") << "int image.width = 16\nint image.height = 16\n"
                                                   "int progressive.passLimit = 1\nint progressive.timeLimit = 5000\n";
    return runProgram(TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-o", "out.png"}, folder.path().string(),
                      {"DISPLAY="});
}

// A chain whose last map would run 2^41 maps at every shading point used to hang the render past
// its time limit; the library is now refused while the scene loads, naming the first definition
// past the limit, and nothing is written. A short chain renders.
TEST(ReferenceChainRenderTest, ChainsPastTheLimitAreRefusedAtLoadAndShortOnesRender) {
    struct Case {
        int last;
        int exitCode;
        char const* message;
    };
    Case const cases[] = {
        {40, 1,
         "The definition 'm16' evaluates more than 100000 maps and materials at every shading point, counting "
         "each reference with everything it names (passed at the reference to 'm15')"},
        {20, 1, "The definition 'm16' evaluates more than 100000 maps"},
        {8, 0, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.last);
        Testing::TemporaryFolder const folder("tessra-reference-chain");
        ProgramResult const result = renderChain(folder, c.last);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
        EXPECT_EQ(std::filesystem::exists(folder.path() / "out.png"), c.exitCode == 0);
        if (c.message) {
            EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
            EXPECT_NE(result.standardError.find("chain.mtl"), std::string::npos) << result.standardError;
        }
    }
}

} // namespace
} // namespace Tessra
