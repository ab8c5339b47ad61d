#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;

constexpr char const* IDENTITY = "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>";

// The grey box whose walls read the texture "tex.tga" of the scene's folder, with a normals element,
// rendered small; beside it a hard link of the texture, a link to it and a link to the folder.
class OutputsOverSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("box.obj", Testing::GREY_BOX_MESH);
        write("light.obj", Testing::GREY_BOX_LIGHT_MESH);
        Testing::writeBytes(mFolder.file("tex.tga"),
                            Testing::greyTga(2, 2, [](int const x, int const y) { return 90 + 60 * x + 30 * y; }));
        write("box.scn", "<scene><confFile>small.conf</confFile><camera class='perspective'><origin>0 -0.95 0</origin>"
                         "<target>0 0 0</target><roll>0 0 1</roll></camera>"
                         "<renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
                         "<geometryGroup><object class='file'>box.obj</object><instance>" +
                             std::string(IDENTITY) +
                             "<material class='native'><diffuse><map class='texture'><image>tex.tga</image></map>"
                             "</diffuse></material></instance></geometryGroup><geometryGroup>"
                             "<object class='file'>light.obj</object><instance>" +
                             IDENTITY +
                             "<material class='native'><diffuse>0</diffuse><emission><color>12</color>"
                             "</emission></material></instance></geometryGroup></scene>");
        write("small.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                            "int shading.primarySolver = 0\n");
        std::filesystem::create_hard_link(mFolder.path() / "tex.tga", mFolder.path() / "twin.tga");
        std::filesystem::create_symlink("tex.tga", mFolder.path() / "link.tga");
        std::filesystem::create_directory_symlink(".", mFolder.path() / "here");
        // The normals' image of the output "shot.tga" is "shotnormals.tga".
        std::filesystem::create_hard_link(mFolder.path() / "tex.tga", mFolder.path() / "shotnormals.tga");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    ProgramResult run(std::vector<std::string> const& arguments) const {
        return Testing::runProgram(TESSRA_STANDALONE_PROGRAM, arguments, mFolder.path().string(), {"DISPLAY="});
    }

    Testing::TemporaryFolder const mFolder{"tessra-outputs-over-sources"};
};

// Every file a run writes that would replace a file the scene read, by its path or through any link,
// fails the run before the render with a message naming both and why; nothing is written and the
// scene's files keep their bytes.
TEST_F(OutputsOverSourcesTest, AFileTheRunWritesNeverReplacesOneTheSceneRead) {
    write("report.conf", "string system.sceneReportFile = twin.tga\n");
    write("TessraBenchmarkResult.txt", "int image.width = 20\n");
    std::string const results = (mFolder.path() / "TessraBenchmarkResult.txt").string();
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    Case const cases[] = {
        {"an image by the texture's path", {"-o", "tex.tga"}, "The output image 'tex.tga' would replace 'tex.tga'"},
        {"a raw image through a hard link", {"-or", "twin.tga"}, "The output image 'twin.tga' would replace 'tex.tga'"},
        {"an image with alpha through a link",
         {"-oa", "link.tga"},
         "The output image 'link.tga' would replace 'tex.tga'"},
        {"a raw image through a linked folder",
         {"-oR", "here/tex.tga"},
         "The output image 'here/tex.tga' would replace 'tex.tga'"},
        {"a render element's image", {"-o", "shot.tga"}, "The output image 'shotnormals.tga' would replace 'tex.tga'"},
        {"the render report through a hard link",
         {"-c", "report.conf", "-o", "small.tga"},
         "The render report 'twin.tga' would replace 'tex.tga'"},
        {"the benchmark's results over a \"-c\" file",
         {"-bench", "-c", "TessraBenchmarkResult.txt"},
         "The benchmark results '" + results + "' would replace 'TessraBenchmarkResult.txt'"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::map<std::string, std::string> const before = Testing::treeOf(mFolder.path());
        std::vector<std::string> arguments = {"box.scn", "-silent"};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        ProgramResult const result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: " + test.message +
                                            ", which the scene was read from: choose another name or folder for it"),
                  std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardOutput.find("RENDER STARTED"), std::string::npos) << result.standardOutput;
        EXPECT_EQ(Testing::treeOf(mFolder.path()), before);
    }
}

// An output through a link that another user planted in a shared sticky folder (as in /tmp) to a
// file of this user's fails the run before the render, naming the link, whatever the system's own
// protection of such links is set to; the file keeps its bytes.
TEST_F(OutputsOverSourcesTest, AnOutputThroughALinkAnotherUserPlantedIsRefusedBeforeTheRender) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a link owned by another user";
    }
    constexpr uid_t PLANTER = 48613;
    std::filesystem::path const shared = mFolder.path() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write("notes.txt", "this user's notes");
    std::filesystem::create_symlink(mFolder.path() / "notes.txt", shared / "out.png");
    ASSERT_EQ(::lchown((shared / "out.png").c_str(), PLANTER, PLANTER), 0);
    std::map<std::string, std::string> const before = Testing::treeOf(mFolder.path());
    ProgramResult const result = run({"box.scn", "-silent", "-o", "shared/out.png"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("The link 'shared/out.png' is not followed: it lies in 'shared', a sticky "
                                        "folder that every user may write, and belongs to user 48613"),
              std::string::npos)
        << result.standardError;
    EXPECT_EQ(result.standardOutput.find("RENDER STARTED"), std::string::npos) << result.standardOutput;
    EXPECT_EQ(Testing::treeOf(mFolder.path()), before);
    EXPECT_EQ(Testing::readFile(mFolder.path() / "notes.txt"), "this user's notes");
}

// An output that replaces an earlier render, which the scene does not read, is written again.
TEST_F(OutputsOverSourcesTest, AnOutputReplacesAnEarlierRender) {
    ProgramResult const first = run({"box.scn", "-silent", "-o", "render.tga"});
    ASSERT_EQ(first.exitCode, 0) << first.standardError;
    std::string const image = Testing::readFile(mFolder.path() / "render.tga");
    write("render.tga", "an earlier render");
    ProgramResult const second = run({"box.scn", "-silent", "-o", "render.tga"});
    ASSERT_EQ(second.exitCode, 0) << second.standardError;
    EXPECT_EQ(Testing::readFile(mFolder.path() / "render.tga"), image);
}

} // namespace
} // namespace Tessra
