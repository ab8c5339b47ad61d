#include "base/image/Image.h"
#include "base/image/ImageFormat.h"
#include "base/io/FilePath.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Tessra {
namespace {

using namespace std::string_literals;
using Testing::ProgramResult;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// A library whose material "0" is a red diffuse, beside a map and a material the preview ignores.
std::string const RED_LIBRARY =
    "<mapDefinition name='unused'>0.2 0.2 0.2</mapDefinition>"
    "<materialDefinition name='other'><material class='native'><diffuse>0 0 1</diffuse></material>"
    "</materialDefinition>"
    "<materialDefinition name='0'><material class='native'><diffuse>0.8 0.05 0.05</diffuse></material>"
    "</materialDefinition>";

// Runs "TessraStandalone -mtlPreview" in the folder without a display, with the input on its
// standard input; the one start-up warning that the missing display gives is dropped.
ProgramResult runPreview(std::filesystem::path const& folder, std::string const& input) {
    ProgramResult result =
        Testing::runProgram(TESSRA_STANDALONE_PROGRAM, {"-mtlPreview"}, folder.string(), {"DISPLAY="}, input);
    std::string const headless = "Warning: no display could be opened";
    if (result.standardError.rfind(headless, 0) == 0) {
        result.standardError.erase(0, result.standardError.find('\n') + 1);
    }
    return result;
}

Image imageAt(std::filesystem::path const& path) {
    return Image(FilePath(String::fromUtf8(path.string().c_str())), ImageFormat::FROM_FILE_NAME);
}

// Each render takes a few seconds (the radiance cache's pre-pass), so the cases share runs.
TEST(MaterialPreviewTest, OneModeRunServesRequestsEndedByANulOrByTheInput) {
    Testing::TemporaryFolder const folder("tessra-material-preview-two");
    std::filesystem::create_directories(folder.path() / "sub");
    std::string const input = "1 64 64 out.png\n" + RED_LIBRARY + "\0"s + "\n0.5 24 8 sub/second.png\n" + RED_LIBRARY;
    ProgramResult const result = runPreview(folder.path(), input);
    EXPECT_EQ(0, result.exitCode) << result.standardError;
    EXPECT_EQ("..", result.standardOutput);
    EXPECT_EQ("", result.standardError);

    Image const image = imageAt(folder.path() / "out.png");
    ASSERT_EQ(64, image.descriptor().width);
    ASSERT_EQ(64, image.descriptor().height);
    // The sphere fills the middle; only material "0" is shown.
    Float4 const centre = image.getRgba(32, 32);
    EXPECT_GT(centre[0], 2.f * centre[1]);
    EXPECT_GT(centre[0], 2.f * centre[2]);
    Float4 const corner = image.getRgba(0, 63);
    EXPECT_LT(corner[0], 2.f * corner[1]);

    Image const second = imageAt(folder.path() / "sub/second.png");
    EXPECT_EQ(24, second.descriptor().width);
    EXPECT_EQ(8, second.descriptor().height);
}

TEST(MaterialPreviewTest, FailuresEndTheModeWithAnError) {
    struct Case {
        std::string input;
        std::string error;
        // The largest file the run may write (a full disk).
        rlim_t room = RLIM_INFINITY;
    };
    Case const cases[] = {
        {"", "ERROR: Wrong stdin input"},
        {" \n\t", "ERROR: Wrong stdin input"},
        {"1 64", "ERROR: Wrong stdin input"},
        {"1 16 16 a.png\n<materialDefinition name='1'><material class='native'/></materialDefinition>\0"s,
         "ERROR: The material library defines no material named \"0\""},
        {"1 0 16 a.png\n" + RED_LIBRARY, "ERROR: Illegal value of property image.width"},
        // The byte 0xE9 is the character U+00E9, which the message gives in UTF-8.
        {"1 16 16 a.png\n<mapDefinition name='m'><map class='caf\xE9'/></mapDefinition>",
         "Unrecognized map class 'caf\xC3\xA9'"},
        // A format no image is saved in is refused naming the file, before the render.
        {"1 16 16 swatch.hdr\n" + RED_LIBRARY,
         "ERROR: Images cannot be saved as HDR: 'swatch.hdr'; save floating-point images as EXR"},
        {"1 16 16 swatch.xyz\n" + RED_LIBRARY, "ERROR: Unrecognized bitmap format in filename \"swatch.xyz\""},
        // A preview that cannot be saved says why.
        {"1 16 16 missing/a.png\n" + RED_LIBRARY,
         "ERROR: Cannot open/read/write file 'missing/a.png': No such file or directory"},
        // A frame wider than libpng writes, which no memory would hold, is refused before it is made.
        {"1 1000001 1000000 wide.png\n" + RED_LIBRARY,
         "ERROR: Cannot open/read/write file 'wide.png': the PNG encoder writes no image wider or higher than 1000000 "
         "pixels; this one is 1000001 x 1000000"},
        // The image takes more than the room, the program's messages less.
        {"1 64 64 full.png\n" + RED_LIBRARY, "ERROR: Cannot open/read/write file 'full.png': File too large", 512},
    };
    Testing::TemporaryFolder const folder("tessra-material-preview-failures");
    for (Case const& test : cases) {
        ProgramResult result;
        {
            Testing::FileSizeLimit const fullDisk(test.room);
            result = runPreview(folder.path(), test.input);
        }
        EXPECT_EQ(1, result.exitCode) << test.error;
        EXPECT_NE(std::string::npos, result.standardError.find(test.error)) << result.standardError;
        // A message names the cause, never a place in the program's source.
        EXPECT_EQ(std::string::npos, result.standardError.find("STOP@")) << result.standardError;
        EXPECT_EQ("", result.standardOutput) << test.error;
    }
}

// A quality outside the preview's range is brought into it, with a warning, instead of rendering for
// minutes or failing on the pass limit.
TEST(MaterialPreviewTest, AQualityOutsideItsRangeIsClampedAndSaid) {
    struct Case {
        char const* quality;
        std::string warning;
    };
    Case const cases[] = {
        {"1e6", "Warning: The material preview's quality 1e+06 is outside 0 to 1024: the preview is rendered with "
                "quality 1024\n"},
        {"inf", "Warning: The material preview's quality inf is outside 0 to 1024: the preview is rendered with "
                "quality 1024\n"},
        {"-5", "Warning: The material preview's quality -5 is outside 0 to 1024: the preview is rendered with "
               "quality 0\n"},
        {"2", ""},
    };
    Testing::TemporaryFolder const folder("tessra-material-preview-quality");
    for (Case const& test : cases) {
        ProgramResult const result = runPreview(folder.path(), test.quality + " 8 8 swatch.png\n"s + RED_LIBRARY);
        EXPECT_EQ(0, result.exitCode) << test.quality << ": " << result.standardError;
        EXPECT_EQ(".", result.standardOutput) << test.quality;
        EXPECT_EQ(test.warning, result.standardError) << test.quality;
        EXPECT_EQ(8, imageAt(folder.path() / "swatch.png").descriptor().width) << test.quality;
    }
}

} // namespace
} // namespace Tessra
