#include "standalone/Usage.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

// Runs the program without a display in a folder of its own; the one start-up warning that this
// gives is dropped from standard error.
ProgramResult runStandalone(std::vector<std::string> const& arguments) {
    Testing::TemporaryFolder const folder("tessra-standalone-program");
    ProgramResult result = runProgram(TESSRA_STANDALONE_PROGRAM, arguments, folder.path().string(), {"DISPLAY="});
    std::string const headless = "Warning: no display could be opened";
    if (result.standardError.rfind(headless, 0) == 0) {
        result.standardError.erase(0, result.standardError.find('\n') + 1);
    }
    return result;
}

TEST(StandaloneProgramTest, HelpAndSettingsList) {
    for (char const* help : {"/HELP", "/?", "-?"}) {
        ProgramResult const result = runStandalone({help});
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_NE(result.standardOutput.find(usageText()), std::string::npos) << help;
        EXPECT_EQ(result.standardError, "") << help;
    }
    ProgramResult const settings = runStandalone({"-CONFHELP"});
    EXPECT_EQ(settings.exitCode, 0);
    EXPECT_NE(settings.standardOutput.find("bool   renderstamp.use  (def: true)"), std::string::npos);
    EXPECT_NE(settings.standardOutput.find("string renderStamp  (def: Tessra Renderer | %c | Time: %pt"),
              std::string::npos);
}

TEST(StandaloneProgramTest, OptionErrorsRenderNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    std::vector<Case> const cases = {
        {{"missing.scn", "-loop", "0"}, "ERROR: Invalid value provided for -loop argument"},
        {{"missing.scn", "-loop", "-2"}, "ERROR: Invalid value provided for -loop argument"},
        {{"missing.scn", "-loop", "abc"}, "ERROR: Invalid value provided for -loop argument"},
        {{"missing.scn", "-loop"}, "ERROR: No value provided for -loop argument"},
        {{"missing.scn", "-bench", "-splash"}, "ERROR: No value provided for -splash argument"},
        {{"missing.scn", "-silent", "-o"}, "ERROR: No value provided for -o argument"},
        {{"missing.scn", "-c"}, "ERROR: No value provided for -c argument"},
        // An argument in another encoding than UTF-8 could be neither opened nor shown.
        {{"sc\xE8ne.scn"}, "ERROR: The argument 'sc\\xE8ne.scn' is not UTF-8 text; file names must be given in "
                            "UTF-8\n"},
    };
    for (Case const& test : cases) {
        ProgramResult const result = runStandalone(test.arguments);
        EXPECT_EQ(result.exitCode, 1) << test.error;
        // The scene is never opened: no other error follows.
        EXPECT_EQ(result.standardError, test.error);
    }
}

TEST(StandaloneProgramTest, FailuresExitWithAnError) {
    ProgramResult const missing = runStandalone({"missing.scn", "-silent"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.standardError.find(
                  "ERROR: Fatal error in XML-Scene file: 'missing.scn': File does not exist/is not accessible"),
              std::string::npos)
        << missing.standardError;

    // Without arguments and without a display to ask in, the run renders "export.scn" of the
    // current folder, which is missing here.
    ProgramResult const noScene = runStandalone({});
    EXPECT_EQ(noScene.exitCode, 1);
    EXPECT_NE(noScene.standardError.find("ERROR: Fatal error in XML-Scene file: 'export.scn'"), std::string::npos)
        << noScene.standardError;
}

} // namespace
} // namespace Tessra
