// Saves and exports onto a share that shows every file as one owner, whoever made it (NFS with
// all_squash or root_squash, CIFS mounted with uid=, sshfs, FAT), or with one mode, whatever chmod
// gave it (CIFS mounted with file_mode and dir_mode 0777, FAT with umask=000), through the tests'
// emulation of such a share (tests/support/OneOwnerSharePreload.cpp): the folder "share" of the
// test's folder shows every file as another user's, as such a share showed the administrator's
// files, or as 0777, or both.
#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/OneOwnerShare.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::ProgramResult;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// The size every image of the box is rendered at (its "small.conf").
constexpr int WIDTH = 24;
constexpr int HEIGHT = 16;

// How a share shows every file: as one owner's, and with one mode where it shows one.
struct SharedLook {
    char const* name;
    uid_t owner;
    std::optional<mode_t> mode;
};

// A share's look named in the tests' output.
void PrintTo(SharedLook const& look, std::ostream* const out) {
    *out << look.name;
}

// Every mode shown 0777, as CIFS with file_mode and dir_mode 0777 and FAT with umask=000 show them.
constexpr mode_t FIXED_MODE = 0777;

// The grey box with textured walls and a normals element in the test's folder, rendered small; the
// share "share" beside it, empty, shown as the parameter says; the program's home "home", where its
// data folder lies.
class OutputsOnAShareTest : public ::testing::TestWithParam<SharedLook> {
protected:
    void SetUp() override {
        Testing::writeTexturedGreyBox(mFolder.path());
        fs::create_directory(share());
        fs::create_directory(mFolder.path() / "home");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    fs::path share() const { return mFolder.path() / "share"; }

    // Runs the program with the arguments in `folder` (the test's folder when empty), on the share.
    ProgramResult runOnTheShare(std::vector<std::string> const& arguments, fs::path const& folder = fs::path()) const {
        std::vector<std::string> environment = Testing::oneOwnerShareEnvironment(
            TESSRA_ONE_OWNER_SHARE, share(), GetParam().owner, std::nullopt, GetParam().mode);
        environment.insert(environment.end(), {"DISPLAY=", "HOME=" + mFolder.file("home")});
        return Testing::runProgram(TESSRA_STANDALONE_PROGRAM, arguments,
                                   (folder.empty() ? mFolder.path() : folder).string(), environment);
    }

    Testing::TemporaryFolder const mFolder{"tessra-outputs-on-a-share"};
};

// The image's width and height, or 0 by 0 where it cannot be read.
std::pair<int, int> imageSize(fs::path const& path) {
    try {
        Image const image(FilePath(String::fromUtf8(path.c_str())), ImageFormat::FROM_FILE_NAME);
        return {image.descriptor().width, image.descriptor().height};
    } catch (...) {
        return {0, 0};
    }
}

// The entries of the folder itself, their names alone.
std::set<std::string> namesIn(fs::path const& folder) {
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every output a run saves lands on the share whole, and the run leaves nothing else there: the
// main image and its element's image in two formats, the render report, the caches of two solvers,
// the scene's export (which then renders) and a benchmark's results and log in the working folder.
// The share's folder, a folder the run makes for itself on the share and the files there all show
// another user as their owner, which a run cannot tell from another user's folder by its owner, or
// a mode every user may write, which a run cannot tell from a folder open to other users by its
// mode; or both.
TEST_P(OutputsOnAShareTest, EveryOutputLandsWholeAndNothingElseStays) {
    write("report.conf", "string system.sceneReportFile = share/report.xml\n");
    write("radiance.conf", "int shading.primarySolver = 1\nbool gi.rcache.save = true\n"
                           "string gi.rcache.file = \"share/cache.rch\"\n");
    write("irradiance.conf",
          "int shading.primarySolver = 5\nint shading.secondarySolver = 0\n"
          "bool gi.ic.incrementalBuild = true\nstring gi.ic.incrementalFilename = \"share/cache.ic\"\n");
    write("export.conf", "string system.sceneExportPath = share/scene\n");
    // What a case leaves on the share, checked whole.
    auto const image = [](fs::path const& path) { EXPECT_EQ(imageSize(path), std::make_pair(WIDTH, HEIGHT)); };
    auto const written = [](fs::path const& path) { EXPECT_GT(fs::file_size(path), 0u); };
    // An exported scene renders from the share.
    auto const rendered = [this](fs::path const& path) {
        ProgramResult const result = runOnTheShare({path.string(), "-silent", "-o", "exported.png"});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(imageSize(mFolder.path() / "exported.png"), std::make_pair(WIDTH, HEIGHT));
    };
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        // The working folder below the test's folder.
        char const* folder;
        // Each entry of the share the run must leave, and how it is checked.
        std::map<std::string, std::function<void(fs::path const&)>> outputs;
    };
    Case const cases[] = {
        {"a PNG image and its element's image",
         {"box.scn", "-silent", "-o", "share/out.png"},
         "",
         {{"out.png", image}, {"outnormals.png", image}}},
        {"a raw EXR image and its element's image",
         {"box.scn", "-silent", "-oR", "share/raw.exr"},
         "",
         {{"raw.exr", image}, {"rawnormals.exr", image}}},
        {"the render report",
         {"box.scn", "-silent", "-c", "report.conf", "-o", "image.png"},
         "",
         {{"report.xml",
           [](fs::path const& p) { EXPECT_NE(Testing::readFile(p).find("</tessra_report>"), std::string::npos); }}}},
        {"the radiance cache",
         {"box.scn", "-silent", "-c", "radiance.conf", "-o", "image.png"},
         "",
         {{"cache.rch", written}}},
        {"the irradiance cache's incremental file",
         {"box.scn", "-silent", "-c", "irradiance.conf", "-o", "image.png"},
         "",
         {{"cache.ic", written}}},
        {"the scene's export",
         {"box.scn", "-silent", "-c", "export.conf"},
         "",
         {{"scene.scn", rendered},
          {"scene.conf", written},
          {"scene.mtl", written},
          {"scene-maps.mtl", written},
          {"geometry", [](fs::path const& p) { EXPECT_EQ(namesIn(p / "scene").size(), 2u); }},
          {"assets", [](fs::path const& p) { EXPECT_EQ(namesIn(p / "scene"), std::set<std::string>{"tex.tga"}); }}}},
        {"a benchmark's results in the working folder",
         {mFolder.file("box.scn"), "-bench", "-silent"},
         "share",
         {{"TessraBenchmarkResult.txt",
           [](fs::path const& p) { EXPECT_NE(Testing::readFile(p).find("Average "), std::string::npos); }},
          {"TessraStandalone_log.txt", written}}},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(share());
        fs::create_directory(share());
        ProgramResult const result = runOnTheShare(test.arguments, mFolder.path() / test.folder);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(Testing::temporariesBelow(share()), std::vector<std::string>{});
        std::set<std::string> expected;
        for (auto const& [name, check] : test.outputs) {
            expected.insert(name);
        }
        EXPECT_EQ(namesIn(share()), expected);
        for (auto const& [name, check] : test.outputs) {
            SCOPED_TRACE(name);
            if (fs::exists(share() / name)) {
                check(share() / name);
            }
        }
    }
}

// A run refused before the render for a cause of its own leaves the share as it was: no staging
// folder of the dry run stays there. The image's dry run on the share passes and makes its staging
// folder there before the other output is refused: a render report in a missing folder of the
// share, an element image whose place a folder takes.
TEST_P(OutputsOnAShareTest, ARunRefusedBeforeTheRenderLeavesTheShareAsItWas) {
    write("report.conf", "string system.sceneReportFile = share/missing/report.xml\n");
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    Case const cases[] = {
        {"a report in a missing folder of the share",
         {"-c", "report.conf", "-o", "share/out.png"},
         "The render report cannot be written: Cannot open/read/write file 'share/missing/report.xml': No such file "
         "or directory"},
        {"an element image whose place a folder takes",
         {"-o", "share/pic.png"},
         "Cannot open/read/write file 'share/picnormals.png': Is a directory"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(share());
        fs::create_directories(share() / "picnormals.png");
        std::map<std::string, std::string> const before = Testing::treeOf(share());
        std::vector<std::string> arguments = {"box.scn", "-silent"};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        ProgramResult const result = runOnTheShare(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: " + test.message), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardOutput.find("Core build timestamp: "), std::string::npos) << result.standardOutput;
        EXPECT_EQ(Testing::treeOf(share()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, OutputsOnAShareTest,
                         ::testing::Values(SharedLook{"OneOwner", Testing::OTHER_USER, std::nullopt},
                                           SharedLook{"FixedMode", ::geteuid(), FIXED_MODE},
                                           SharedLook{"OneOwnerAndFixedMode", Testing::OTHER_USER, FIXED_MODE}),
                         [](::testing::TestParamInfo<SharedLook> const& look) { return std::string(look.param.name); });

} // namespace
} // namespace Tessra
