#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RestrictedRuns.h"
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
constexpr char const* SOURCE_REFUSAL = ", which the scene was read from: choose another name or folder for it";
constexpr char const* ONE_FILE = " are one file, and one would replace the other: choose another name for one of them";

// The grey box whose walls read the texture "tex.tga" of the scene's folder, with a normals element
// and a material library, rendered small; beside it a hard link of the texture, a link to it and a link to the folder.
class OutputsOverSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("box.obj", Testing::GREY_BOX_MESH);
        write("light.obj", Testing::GREY_BOX_LIGHT_MESH);
        Testing::writeBytes(mFolder.file("tex.tga"),
                            Testing::greyTga(2, 2, [](int const x, int const y) { return 90 + 60 * x + 30 * y; }));
        write("box.scn", "<scene><confFile>small.conf</confFile><camera class='perspective'><origin>0 -0.95 0</origin>"
                         "<target>0 0 0</target><roll>0 0 1</roll></camera><mtlLib>lib.mtl</mtlLib>"
                         "<renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
                         "<geometryGroup><object class='file'>box.obj</object><instance>" +
                             std::string(IDENTITY) +
                             "<material class='native'><diffuse><map class='texture'><image>tex.tga</image></map>"
                             "</diffuse></material></instance></geometryGroup><geometryGroup>"
                             "<object class='file'>light.obj</object><instance>" +
                             IDENTITY +
                             "<material class='native'><diffuse>0</diffuse><emission><color>12</color>"
                             "</emission></material></instance></geometryGroup></scene>");
        write("lib.mtl", "<mtlLib><materialDefinition name='spare'><material class='native'><diffuse>0.5</diffuse>"
                         "</material></materialDefinition></mtlLib>");
        write("small.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                            "int shading.primarySolver = 0\n");
        std::filesystem::create_hard_link(mFolder.path() / "tex.tga", mFolder.path() / "twin.tga");
        std::filesystem::create_symlink("tex.tga", mFolder.path() / "link.tga");
        std::filesystem::create_directory_symlink(".", mFolder.path() / "here");
        // The normals' image of the output "shot.tga" is "shotnormals.tga".
        std::filesystem::create_hard_link(mFolder.path() / "tex.tga", mFolder.path() / "shotnormals.tga");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    ProgramResult run(std::vector<std::string> const& arguments,
                      Testing::RunPrefix const& prefix = Testing::RunPrefix()) const {
        std::vector<std::string> const command = prefix.around(TESSRA_STANDALONE_PROGRAM, arguments);
        return Testing::runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                                   mFolder.path().string(), {"DISPLAY="});
    }

    // Runs the box with the arguments and expects the run refused before the render with the message,
    // the folder as it was.
    void expectRefusedBeforeRender(std::vector<std::string> const& arguments, std::string const& message,
                                   Testing::RunPrefix const& prefix = Testing::RunPrefix()) const {
        std::map<std::string, std::string> const before = Testing::treeOf(mFolder.path());
        std::vector<std::string> all = {"box.scn", "-silent"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        ProgramResult const result = run(all, prefix);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: " + message), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardOutput.find("RENDER STARTED"), std::string::npos) << result.standardOutput;
        EXPECT_EQ(Testing::treeOf(mFolder.path()), before);
    }

    // The scene's folder as the program's working folder names it.
    std::string realFolder() const { return std::filesystem::canonical(mFolder.path()).string(); }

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
        expectRefusedBeforeRender(test.arguments, test.message + SOURCE_REFUSAL);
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

// A cache that a setting names for saving would replace a file the scene or its settings were read
// from: the run is refused before the render, naming both, and the file keeps its bytes. The radiance
// cache as the primary solver and as the irradiance cache's secondary one; the irradiance cache's
// incremental file, which the cache would first try to read as records.
TEST_F(OutputsOverSourcesTest, ACacheSaveNeverReplacesASource) {
    std::string const radiance = "int shading.primarySolver = 1\nbool gi.rcache.save = true\n";
    std::string const irradiance = "int shading.primarySolver = 5\nbool gi.ic.incrementalBuild = true\n";
    struct Case {
        char const* name;
        std::string settings;
        std::string message;
    };
    Case const cases[] = {
        {"the radiance cache over the mesh", radiance + "string gi.rcache.file = \"box.obj\"\n",
         "The radiance cache 'box.obj' would replace 'box.obj'"},
        {"the radiance cache over the \"-c\" file that asks for it",
         radiance + "string gi.rcache.file = \"cache.conf\"\n",
         "The radiance cache 'cache.conf' would replace 'cache.conf'"},
        {"the radiance cache over the scene's settings", radiance + "string gi.rcache.file = \"small.conf\"\n",
         "The radiance cache 'small.conf' would replace 'small.conf'"},
        {"the secondary radiance cache over a mesh",
         irradiance + "int shading.secondarySolver = 4\nbool gi.rcache.save = true\n"
                      "string gi.rcache.file = \"light.obj\"\n",
         "The radiance cache 'light.obj' would replace 'light.obj'"},
        {"the irradiance cache over the material library",
         irradiance + "string gi.ic.incrementalFilename = \"lib.mtl\"\n",
         "The irradiance cache '" + realFolder() + "/lib.mtl' would replace 'lib.mtl'"},
        {"the irradiance cache over the scene's settings",
         irradiance + "string gi.ic.incrementalFilename = \"small.conf\"\n",
         "The irradiance cache '" + realFolder() + "/small.conf' would replace 'small.conf'"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        write("cache.conf", test.settings);
        expectRefusedBeforeRender({"-c", "cache.conf", "-o", "image.tga"}, test.message + SOURCE_REFUSAL);
    }
}

// A cache saved over the file the run loaded it from is the cache extended, not a source replaced:
// the radiance cache appended to and the irradiance cache built incrementally both render twice.
TEST_F(OutputsOverSourcesTest, ACacheIsSavedOverTheFileItWasLoadedFrom) {
    struct Case {
        char const* name;
        std::string settings;
        char const* file;
    };
    Case const cases[] = {
        {"the radiance cache appended to",
         "int shading.primarySolver = 1\nbool gi.rcache.save = true\nint gi.rcache.precalcMode = 2\n"
         "float gi.radcache.precompDensity = 0.01\nstring gi.rcache.file = \"cache.rch\"\n",
         "cache.rch"},
        {"the irradiance cache built incrementally",
         "int shading.primarySolver = 5\nint shading.secondarySolver = 0\nbool gi.ic.incrementalBuild = true\n"
         "string gi.ic.incrementalFilename = \"cache.ic\"\n",
         "cache.ic"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        write("cache.conf", test.settings);
        // The second run loads the records the first saved and saves them with its own.
        std::uintmax_t saved = 1;
        for (int run = 0; run < 2; ++run) {
            ProgramResult const result = this->run({"box.scn", "-silent", "-c", "cache.conf", "-o", "image.tga"});
            ASSERT_EQ(result.exitCode, 0) << result.standardError;
            EXPECT_GE(std::filesystem::file_size(mFolder.path() / test.file), saved);
            saved = std::filesystem::file_size(mFolder.path() / test.file);
        }
    }
}

// An image of an output that could not be written fails the run before the render, with the cause,
// and no image is written: a main or element image whose name passes the system's limit (the limit
// of the name itself, 255 bytes, though a shorter probe would fit), and an element image whose place
// a folder takes.
TEST_F(OutputsOverSourcesTest, AnImageThatCannotBeWrittenFailsTheRunBeforeTheRender) {
    std::string const longest(251, 'n');
    std::filesystem::create_directory(mFolder.path() / "picnormals.tga");
    struct Case {
        char const* name;
        std::string output;
        std::string message;
    };
    Case const cases[] = {
        {"a main image of 256 bytes", longest + "n.tga",
         "Cannot open/read/write file '" + longest + "n.tga': File name too long"},
        {"an element image longer than the main image's 255 bytes", longest + ".tga",
         "Cannot open/read/write file '" + longest + "normals.tga': File name too long"},
        {"an element image that is a folder", "pic.tga",
         "Cannot open/read/write file 'picnormals.tga': Is a directory"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        expectRefusedBeforeRender({"-o", test.output}, test.message);
    }
}

// An output into a folder that takes no files fails before the render. Root, whose capabilities
// override the folder's mode, runs the program without them.
TEST_F(OutputsOverSourcesTest, AnOutputIntoAFolderThatTakesNoFilesFailsBeforeTheRender) {
    Testing::RunPrefix const& bound = Testing::permissionBoundRun();
    if (!bound.available()) {
        GTEST_SKIP() << bound.unavailable;
    }
    std::filesystem::create_directory(mFolder.path() / "locked");
    ::chmod(mFolder.file("locked").c_str(), 0555);
    expectRefusedBeforeRender({"-o", "locked/pic.tga"},
                              "Cannot open/read/write file 'locked/pic.tga': Permission denied", bound);
    ::chmod(mFolder.file("locked").c_str(), 0755);
}

// Two different files of one run that would land on one file refuse the run before the render,
// naming both with their roles: an output's image and another output's element image, the render
// report and an image, a cache and an image, and two outputs of one name through a linked folder
// that differ in their colours.
TEST_F(OutputsOverSourcesTest, TwoFilesOfARunNeverLandOnOneFile) {
    write("report.conf", "string system.sceneReportFile = \"img.tga\"\n");
    write("cache.conf", "int shading.primarySolver = 1\nbool gi.rcache.save = true\n"
                        "string gi.rcache.file = \"out.tga\"\n");
    std::filesystem::create_symlink("c.tga", mFolder.path() / "pending.tga");
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    Case const cases[] = {
        {"an output at another's element image",
         {"-o", "a.tga", "-o", "anormals.tga"},
         "The output image 'anormals.tga' (the normals image of the output 'a.tga') and the output image "
         "'anormals.tga'"},
        {"the render report at an image",
         {"-c", "report.conf", "-o", "img.tga"},
         "The output image 'img.tga' and the render report 'img.tga'"},
        {"a cache at an image",
         {"-c", "cache.conf", "-o", "out.tga"},
         "The output image 'out.tga' and the radiance cache 'out.tga'"},
        {"a colour-mapped and a raw image through a linked folder",
         {"-o", "b.tga", "-or", "here/b.tga"},
         "The output image 'b.tga' and the output image 'here/b.tga'"},
        {"an image through a link to a file not there yet and one by the name it names",
         {"-o", "pending.tga", "-or", "c.tga"},
         "The output image 'pending.tga' and the output image 'c.tga'"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        expectRefusedBeforeRender(test.arguments, test.message + ONE_FILE);
    }
}

// The same output given twice, by one name or through a linked folder, is one file of the run and
// is written; a device takes any number of images, whatever their colours.
TEST_F(OutputsOverSourcesTest, TheSameOutputTwiceIsWritten) {
    std::filesystem::create_symlink("/dev/null", mFolder.path() / "sink.tga");
    std::filesystem::create_symlink("/dev/null", mFolder.path() / "sinknormals.tga");
    struct Case {
        std::vector<std::string> outputs;
        std::vector<std::string> written;
    };
    Case const cases[] = {
        {{"-o", "t.tga", "-o", "t.tga"}, {"t.tga", "tnormals.tga"}},
        {{"-o", "t.tga", "-o", "here/t.tga"}, {"t.tga", "tnormals.tga"}},
        {{"-o", "sink.tga", "-or", "sink.tga"}, {}},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.outputs[3]);
        std::vector<std::string> arguments = {"box.scn", "-silent"};
        arguments.insert(arguments.end(), test.outputs.begin(), test.outputs.end());
        ProgramResult const result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        for (std::string const& file : test.written) {
            EXPECT_TRUE(std::filesystem::is_regular_file(mFolder.path() / file)) << file;
            std::filesystem::remove(mFolder.path() / file);
        }
    }
}

} // namespace
} // namespace Tessra
