#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/HeldFile.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UmaskSetting.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;

constexpr char const* SOURCE_REFUSAL = ", which the scene was read from: choose another name or folder for it";
constexpr char const* ONE_FILE = " are one file, and one would replace the other: choose another name for one of them";

// The grey box whose walls read the texture "tex.tga" of the scene's folder, with a normals element
// and a material library, rendered small; beside it a hard link of the texture, a link to it and a link to the folder.
class OutputsOverSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::writeTexturedGreyBox(mFolder.path());
        std::filesystem::create_hard_link(mFolder.path() / "tex.tga", mFolder.path() / "twin.tga");
        std::filesystem::create_symlink("tex.tga", mFolder.path() / "link.tga");
        std::filesystem::create_directory_symlink(".", mFolder.path() / "here");
        // The normals' image of the output "shot.tga" is "shotnormals.tga".
        std::filesystem::create_hard_link(mFolder.path() / "tex.tga", mFolder.path() / "shotnormals.tga");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    // Runs the program in the scene's folder, or in `folder` where one is given; its home, where its
    // application data folder lies, is the test's folder "home".
    ProgramResult run(std::vector<std::string> const& arguments,
                      Testing::RunPrefix const& prefix = Testing::RunPrefix(),
                      std::filesystem::path const& folder = std::filesystem::path()) const {
        std::vector<std::string> const command = prefix.around(TESSRA_STANDALONE_PROGRAM, arguments);
        return Testing::runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                                   (folder.empty() ? mFolder.path() : folder).string(),
                                   {"DISPLAY=", "HOME=" + mHome.path().string()});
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
        EXPECT_EQ(result.standardOutput.find("Core build timestamp: "), std::string::npos) << result.standardOutput;
        EXPECT_EQ(Testing::treeOf(mFolder.path()), before);
    }

    // A fresh folder of the folder owner's, sticky and open to every user, as /tmp is.
    static void makeSharedStickyFolder(std::filesystem::path const& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), Testing::FOLDER_OWNER, Testing::FOLDER_OWNER), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }

    // The scene's folder as the program's working folder names it.
    std::string realFolder() const { return std::filesystem::canonical(mFolder.path()).string(); }

    Testing::TemporaryFolder const mFolder{"tessra-outputs-over-sources"};
    Testing::TemporaryFolder const mHome{"tessra-outputs-over-sources-home"};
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

// How a test names the owner of another user's entry in a run: as the user database names it
// outside a user namespace; in one that maps the test's user alone, every other owner shows as the
// overflow id, and the program names none of them by it.
std::string ownerAsNamed(uid_t const owner, bool const namespaced) {
    return namespaced ? "a user this namespace does not map" : Testing::ownerNamed(owner);
}

// An output into an entry that a third user may have planted in a shared sticky folder (as in
// /tmp) fails the run before the render, naming the entry and its owner, whatever the system's own
// protection of such entries is set to: a link to this user's private file, a file every user may
// write, and a pipe the planting user reads; the file keeps its bytes and the reader gets none. In a
// user namespace that maps the user alone (a rootless container), that third user and the folder's
// owner show as one overflow id, and the entries are refused alike, as those of a user the namespace
// does not map; so is the folder owner's own file, which outside the namespace is replaced.
TEST_F(OutputsOverSourcesTest, AnOutputIntoAnEntryAnotherUserMayHavePlantedIsRefusedBeforeTheRender) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant an entry owned by another user";
    }
    enum class Planted { LINK, FILE, PIPE };
    struct Case {
        char const* name;
        Planted planted;
        uid_t owner;
        // Whether the run outside a user namespace replaces the entry.
        bool replacedOutside;
    };
    Case const cases[] = {
        {"a link to this user's private file", Planted::LINK, Testing::OTHER_USER, false},
        {"a file every user may write", Planted::FILE, Testing::OTHER_USER, false},
        {"a pipe its owner reads", Planted::PIPE, Testing::OTHER_USER, false},
        {"the folder owner's file", Planted::FILE, Testing::FOLDER_OWNER, true},
    };
    Testing::RunPrefix const& namespaced = Testing::ownUserNamespaceRun();
    std::filesystem::path const shared = mFolder.path() / "shared";
    std::filesystem::path const entry = shared / "out.tga";
    for (bool const inNamespace : {false, true}) {
        if (inNamespace && !namespaced.available()) {
            continue;
        }
        for (Case const& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (inNamespace ? ", in a user namespace" : ""));
            makeSharedStickyFolder(shared);
            write("notes.txt", "this user's notes");
            ASSERT_EQ(::chmod(mFolder.file("notes.txt").c_str(), 0600), 0);
            if (test.planted == Planted::LINK) {
                std::filesystem::create_symlink(mFolder.path() / "notes.txt", entry);
                ASSERT_EQ(::lchown(entry.c_str(), test.owner, test.owner), 0);
            } else {
                if (test.planted == Planted::PIPE) {
                    ASSERT_EQ(::mkfifo(entry.c_str(), 0666), 0);
                } else {
                    write("shared/out.tga", "another user's");
                }
                ASSERT_EQ(::chown(entry.c_str(), test.owner, test.owner), 0);
                ASSERT_EQ(::chmod(entry.c_str(), 0666), 0);
            }
            // The planting user reads the pipe; nothing of the run's may reach it.
            int const reader =
                test.planted == Planted::PIPE ? ::open(entry.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            Testing::RunPrefix const prefix = inNamespace ? namespaced : Testing::RunPrefix();
            if (test.replacedOutside && !inNamespace) {
                ProgramResult const replaced = run({"box.scn", "-silent", "-o", "shared/out.tga"}, prefix);
                EXPECT_EQ(replaced.exitCode, 0) << replaced.standardError;
                EXPECT_NE(Testing::readFile(entry), "another user's");
                continue;
            }
            std::string const refusal = test.planted == Planted::LINK   ? "The link 'shared/out.tga' is not followed"
                                        : test.planted == Planted::PIPE ? "The pipe 'shared/out.tga' is not written"
                                                                        : "The file 'shared/out.tga' is not written";
            expectRefusedBeforeRender({"-o", "shared/out.tga"},
                                      refusal +
                                          ": it lies in 'shared', a sticky folder that every user may write, "
                                          "and belongs to " +
                                          ownerAsNamed(test.owner, inNamespace) +
                                          ", neither this user nor the folder's owner",
                                      prefix);
            EXPECT_EQ(Testing::readFile(mFolder.path() / "notes.txt"), "this user's notes");
            if (reader >= 0) {
                char byte = 0;
                EXPECT_LE(::read(reader, &byte, 1), 0);
                ::close(reader);
            }
        }
    }
    if (!namespaced.available()) {
        GTEST_SKIP() << "the runs outside a user namespace passed; " << namespaced.unavailable;
    }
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
// of the name itself, 255 bytes, though a shorter probe would fit), an element image whose place
// a folder takes, and images of a frame wider than their format's file stores.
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
    // A frame wider than a TGA file stores, its main image and its element image alike.
    write("wide.conf", "int image.width = 65536\n");
    std::string const tooWide =
        "': a TGA file stores no image wider or higher than 65535 pixels; this one is 65536 x 16";
    expectRefusedBeforeRender({"-c", "wide.conf", "-o", "wide.tga"},
                              "Cannot open/read/write file 'wide.tga" + tooWide +
                                  "\nCannot open/read/write file 'widenormals.tga" + tooWide);
}

// A file of the run that another program holds under the writers' lock fails the run before the
// render, naming the file and its role before the writer's own text: an output's element image, its
// main image and the render report. The held file keeps its bytes and nothing is written.
TEST_F(OutputsOverSourcesTest, AHeldFileIsRefusedBeforeTheRenderNamingIt) {
    write("report.conf", "string system.sceneReportFile = \"report.xml\"\n");
    std::string const held = " is held by another writer: FileWriter can't been opened for writing to the file that "
                             "is already opened for writing.";
    struct Case {
        char const* file;
        std::vector<std::string> arguments;
        std::string message;
    };
    Case const cases[] = {
        {"picnormals.tga", {"-o", "pic.tga"},
         "The element image 'picnormals.tga' (the normals image of the output 'pic.tga')" + held},
        {"pic.tga", {"-o", "pic.tga"}, "The output image 'pic.tga'" + held},
        {"report.xml", {"-c", "report.conf", "-o", "img.tga"},
         "The render report cannot be written: the file 'report.xml'" + held},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.file);
        write(test.file, "earlier");
        {
            Testing::HeldFile const holder(mFolder.file(test.file));
            expectRefusedBeforeRender(test.arguments, test.message);
        }
        std::filesystem::remove(mFolder.path() / test.file);
    }
}

// A frame that an output's encoder cannot write fails the run before the frame is made, naming the
// limit for its main image and its element image alike: wider than libpng writes (a million
// pixels high too, a frame no memory holds), a TIFF file past its 32-bit offsets and an EXR block
// of lines past its 32-bit size.
TEST_F(OutputsOverSourcesTest, AFrameItsEncoderCannotWriteIsRefusedBeforeItIsMade) {
    struct Case {
        char const* name;
        char const* size;
        char const* output;
        char const* elementImage;
        std::string refusal;
    };
    Case const cases[] = {
        {"a PNG too wide", "int image.width = 1000001\nint image.height = 1000000\n", "wide.png",
         "widenormals.png",
         "the PNG encoder writes no image wider or higher than 1000000 pixels; this one is 1000001 x 1000000"},
        {"a TIFF past 4 GiB", "int image.width = 40000\nint image.height = 30000\n", "large.tif",
         "largenormals.tif",
         "the TIFF encoder cannot write an image of 40000 x 30000 pixels (a classic TIFF file's offsets are 32 "
         "bits): Maximum TIFF file size exceeded"},
        {"an EXR block past 32 bits", "int image.width = 8388608\n", "wide.exr", "widenormals.exr",
         "an EXR block of 16 lines holds no more than 2147483647 bytes; this image's are 2147483648 (8388608 x 16 "
         "pixels)"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        write("size.conf", test.size);
        expectRefusedBeforeRender({"-c", "size.conf", "-o", test.output},
                                  "Cannot open/read/write file '" + std::string(test.output) + "': " + test.refusal +
                                      "\nCannot open/read/write file '" + test.elementImage + "': " + test.refusal);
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
// report and an image, a cache and an image, two outputs of one name through a linked folder that
// differ in their colours, a report or a cache at one of the scene export's files, and a report or
// a cache at the run's own log.
TEST_F(OutputsOverSourcesTest, TwoFilesOfARunNeverLandOnOneFile) {
    write("report.conf", "string system.sceneReportFile = \"img.tga\"\n");
    std::string const radianceCache = "int shading.primarySolver = 1\nbool gi.rcache.save = true\n";
    write("cache.conf", radianceCache + "string gi.rcache.file = \"out.tga\"\n");
    std::filesystem::create_symlink("c.tga", mFolder.path() / "pending.tga");
    std::filesystem::create_directory(mFolder.path() / "x");
    write("export.conf", "string system.sceneExportPath = \"x/e.scn\"\n");
    write("exportreport.conf", "string system.sceneReportFile = \"x/e.mtl\"\n");
    write("exportscene.conf", "string system.sceneReportFile = \"x/e.scn\"\n");
    write("exportcache.conf", radianceCache + "string gi.rcache.file = \"x/e.conf\"\n");
    write("logcache.conf", radianceCache + "string gi.rcache.file = \"TessraStandalone_log.txt\"\n");
    write("logreport.conf", "string system.sceneReportFile = \"TessraStandalone_log.txt\"\n");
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
        {"the render report at the export's material library",
         {"-c", "export.conf", "-c", "exportreport.conf"},
         "The render report 'x/e.mtl' and the exported material library 'x/e.mtl'"},
        {"the render report at the exported scene",
         {"-c", "export.conf", "-c", "exportscene.conf"},
         "The render report 'x/e.scn' and the exported scene 'x/e.scn'"},
        {"a cache at the export's settings",
         {"-c", "export.conf", "-c", "exportcache.conf"},
         "The radiance cache 'x/e.conf' and the exported settings 'x/e.conf'"},
        {"a cache at the run's log",
         {"-c", "logcache.conf", "-o", "img.tga"},
         "The radiance cache 'TessraStandalone_log.txt' and the run's log 'TessraStandalone_log.txt'"},
        {"the render report at the run's log",
         {"-c", "logreport.conf", "-o", "img.tga"},
         "The render report 'TessraStandalone_log.txt' and the run's log 'TessraStandalone_log.txt'"},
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

// A file of the run that exists and that the user may not replace fails the run before the render,
// with the cause, and every file keeps its bytes: an image, an element image, a render report and the
// benchmark's results in both their places, of mode 0444; another user's image or element image in a sticky folder
// every user may write (as /tmp), which the lock of the image's writer may not open, or which another user may have
// planted; and a cache over another user's file in a sticky folder of a group, which the save's rename may not replace.
// Root runs the program without the capabilities that override permissions.
TEST_F(OutputsOverSourcesTest, ATargetTheUserMayNotReplaceIsRefusedBeforeTheRender) {
    Testing::RunPrefix const& bound = Testing::permissionBoundRun();
    if (!bound.available()) {
        GTEST_SKIP() << bound.unavailable;
    }
    // The data folder as the program makes it, writable by its owner alone whatever the umask.
    std::filesystem::create_directory(mHome.path() / ".tessrarenderer");
    ASSERT_EQ(::chmod(mHome.file(".tessrarenderer").c_str(), 0700), 0);
    std::ofstream(mHome.path() / ".tessrarenderer/TessraBenchmarkResult.txt") << "kept";
    ASSERT_EQ(::chmod(mHome.file(".tessrarenderer/TessraBenchmarkResult.txt").c_str(), 0444), 0);
    for (char const* const name : {"locked.tga", "elementnormals.tga", "report.xml", "TessraBenchmarkResult.txt"}) {
        write(name, "kept");
        ASSERT_EQ(::chmod(mFolder.file(name).c_str(), 0444), 0);
    }
    write("report.conf", "string system.sceneReportFile = \"report.xml\"\n");
    write("cache.conf", "int shading.primarySolver = 1\nbool gi.rcache.save = true\n"
                        "string gi.rcache.file = \"group/c.rch\"\n");
    std::string const denied = "': Permission denied";
    std::string const otherUser = Testing::ownerNamed(Testing::OTHER_USER);
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::string message;
        bool byAnotherUser;
    };
    std::vector<Case> const cases = {
        {"a read-only image", {"-o", "locked.tga"}, "Cannot open/read/write file 'locked.tga" + denied, false},
        {"a read-only element image",
         {"-o", "element.tga"},
         "Cannot open/read/write file 'elementnormals.tga" + denied,
         false},
        {"a read-only report",
         {"-c", "report.conf", "-o", "img.tga"},
         "The render report cannot be written: Cannot open/read/write file 'report.xml" + denied,
         false},
        {"read-only benchmark results in both their places",
         {"-bench"},
         "The benchmark results cannot be written: Cannot open/read/write file '" + realFolder() +
             "/TessraBenchmarkResult.txt" + denied + "; Cannot open/read/write file '" + mHome.path().string() +
             "/.tessrarenderer/TessraBenchmarkResult.txt" + denied,
         false},
        // Judged before the system's own protection of such files refuses the open, whatever it is set to.
        {"another user's image in a sticky folder",
         {"-o", "shared/mine.tga"},
         "The file 'shared/mine.tga' is not written: it lies in 'shared', a sticky folder that every user may write, "
         "and belongs to " +
             otherUser,
         true},
        {"another user's raw element image in a sticky folder",
         {"-oR", "shared/pic.tga"},
         "The file 'shared/picnormals.tga' is not written: it lies in 'shared', a sticky folder that every user may "
         "write, and belongs to " +
             otherUser,
         true},
        {"an image another user may have planted",
         {"-o", "shared/open.tga"},
         "The file 'shared/open.tga' is not written: it lies in 'shared', a sticky folder that every user may write, "
         "and belongs to " +
             otherUser,
         true},
        {"a cache over the folder owner's file in a group's sticky folder",
         {"-c", "cache.conf", "-o", "img.tga"},
         "The radiance cache 'group/c.rch' cannot be saved: Cannot open/read/write file 'group/c.rch': Operation not "
         "permitted: it belongs to " +
             Testing::ownerNamed(Testing::FOLDER_OWNER) +
             " and lies in 'group', a sticky folder, where only the file's owner or the folder's owner may replace it",
         true},
    };
    if (::geteuid() == 0) {
        // The shared folder is root's, as /tmp is; the group's folder another user's, writable by root's group.
        std::filesystem::create_directory(mFolder.path() / "shared");
        std::filesystem::create_directory(mFolder.path() / "group");
        ASSERT_EQ(::chmod(mFolder.file("shared").c_str(), 01777), 0);
        ASSERT_EQ(::chown(mFolder.file("group").c_str(), Testing::FOLDER_OWNER, 0), 0);
        ASSERT_EQ(::chmod(mFolder.file("group").c_str(), 01770), 0);
        for (auto const& [name, mode] : {std::pair<char const*, mode_t>{"shared/mine.tga", 0644},
                                         {"shared/picnormals.tga", 0644},
                                         {"shared/open.tga", 0666},
                                         {"group/c.rch", 0666}}) {
            // The group's folder holds its owner's file, which no other user can have planted there.
            uid_t const owner = std::string(name).starts_with("group/") ? Testing::FOLDER_OWNER : Testing::OTHER_USER;
            write(name, "another user's");
            ASSERT_EQ(::chown(mFolder.file(name).c_str(), owner, owner), 0);
            ASSERT_EQ(::chmod(mFolder.file(name).c_str(), mode), 0);
        }
    }
    for (Case const& test : cases) {
        if (test.byAnotherUser && ::geteuid() != 0) {
            continue;
        }
        SCOPED_TRACE(test.name);
        expectRefusedBeforeRender(test.arguments, test.message, bound);
    }
}

// An image, its element image and a render report whose paths are as long as the system accepts are
// written, though the names of the staging folder and the temporary file beside them would pass the
// limit: every step after the walk works through descriptors and opens no such path. Nothing else
// stays in their folder.
TEST_F(OutputsOverSourcesTest, PathsAsLongAsTheSystemAcceptsAreWrittenWhateverTheTemporarysNamesAdd) {
    // Folders of long names down to an absolute path whose element image is as long as the system
    // accepts (PATH_MAX less its end).
    constexpr std::size_t LONGEST_PATH = PATH_MAX - 1;
    std::string const element = "onormals.tga";
    std::filesystem::path folder = mFolder.path();
    while (folder.string().size() + 1 + 200 < LONGEST_PATH - element.size() - 1) {
        folder /= std::string(200, 'd');
    }
    folder /= std::string(LONGEST_PATH - element.size() - 1 - folder.string().size() - 1, 'd');
    std::filesystem::create_directories(folder);
    std::string const image = (folder / "o.tga").string();
    std::string const report = (folder / (std::string(element.size() - 4, 'r') + ".xml")).string();
    ASSERT_EQ((folder / element).string().size(), LONGEST_PATH);
    ASSERT_EQ(report.size(), LONGEST_PATH);
    write("report.conf", "string system.sceneReportFile = \"" + report + "\"\n");
    ProgramResult const result = run({"box.scn", "-silent", "-c", "report.conf", "-o", image});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"o.tga", element, std::filesystem::path(report).filename().string()}));
}

// A cache that the settings save but that could not be written fails the run before the frame and
// its precomputation, naming the cache, its file and the cause: in a missing folder, over a folder
// and under a name too long, the radiance cache and the irradiance cache's incremental file alike.
TEST_F(OutputsOverSourcesTest, ACacheThatCannotBeSavedFailsTheRunBeforeTheFrame) {
    std::filesystem::create_directory(mFolder.path() / "afolder");
    std::string const longName(256, 'n');
    std::string const radiance = "int shading.primarySolver = 1\nbool gi.rcache.save = true\nstring gi.rcache.file = ";
    std::string const irradiance =
        "int shading.primarySolver = 5\nbool gi.ic.incrementalBuild = true\nstring gi.ic.incrementalFilename = ";
    struct Case {
        char const* name;
        std::string settings;
        std::string message;
    };
    Case const cases[] = {
        {"the radiance cache in a missing folder", radiance + "\"missing/c.rch\"",
         "The radiance cache 'missing/c.rch' cannot be saved: Cannot open/read/write file 'missing/c.rch': No such "
         "file or directory"},
        {"the radiance cache over a folder", radiance + "\"afolder\"",
         "The radiance cache 'afolder' cannot be saved: Cannot open/read/write file 'afolder': Is a directory"},
        {"the radiance cache under a name too long", radiance + "\"" + longName + "\"",
         "The radiance cache '" + longName + "' cannot be saved: Cannot open/read/write file '" + longName +
             "': File name too long"},
        {"the irradiance cache in a missing folder", irradiance + "\"missing/c.ic\"",
         "The irradiance cache '" + realFolder() + "/missing/c.ic' cannot be saved: Cannot open/read/write file '" +
             realFolder() + "/missing/c.ic': No such file or directory"},
        {"the irradiance cache over a folder", irradiance + "\"afolder\"",
         "The irradiance cache '" + realFolder() + "/afolder' cannot be saved: Cannot open/read/write file '" +
             realFolder() + "/afolder': Is a directory"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        write("cache.conf", test.settings + "\n");
        expectRefusedBeforeRender({"-c", "cache.conf", "-o", "image.tga"}, test.message);
    }
}

// A run whose working folder is a shared sticky folder (as /tmp) never writes its log into a file
// another user put under the log's name: a link to this user's private file, a plain file writable
// by everyone, or a pipe that user reads. The run logs to a name of its own instead, says why,
// naming the entry's owner, and renders; the other files keep their bytes, whatever the system's
// own protection of such links and files is set to. So it does in a user namespace that maps the
// user alone, where the other user and the folder's owner show as one overflow id.
TEST_F(OutputsOverSourcesTest, TheLogNeverWritesIntoAFileAnotherUserPlanted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a file owned by another user";
    }
    std::filesystem::path const shared = mFolder.path() / "shared";
    std::filesystem::path const log = shared / "TessraStandalone_log.txt";
    enum class Planted { LINK, FILE, PIPE, OWN_PIPE };
    struct Case {
        char const* name;
        Planted planted;
        std::string cause;
    };
    Case const cases[] = {
        {"a link to this user's file", Planted::LINK, "The link 'TessraStandalone_log.txt' is not followed"},
        {"another user's file writable by everyone", Planted::FILE, "The file 'TessraStandalone_log.txt' is not written"},
        {"another user's pipe, read by that user", Planted::PIPE, "The pipe 'TessraStandalone_log.txt' is not written"},
        {"this user's pipe that nobody reads", Planted::OWN_PIPE,
         "Cannot open/read/write file 'TessraStandalone_log.txt': the pipe has no reader"},
    };
    Testing::RunPrefix const& namespaced = Testing::ownUserNamespaceRun();
    for (bool const inNamespace : {false, true}) {
        if (inNamespace && !namespaced.available()) {
            continue;
        }
        for (Case const& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (inNamespace ? ", in a user namespace" : ""));
            makeSharedStickyFolder(shared);
            write("victim.txt", "this user's notes");
            ASSERT_EQ(::chmod(mFolder.file("victim.txt").c_str(), 0600), 0);
            bool const pipe = test.planted == Planted::PIPE || test.planted == Planted::OWN_PIPE;
            if (test.planted == Planted::LINK) {
                std::filesystem::create_symlink(mFolder.path() / "victim.txt", log);
                ASSERT_EQ(::lchown(log.c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
            } else if (test.planted == Planted::FILE) {
                std::ofstream(log) << "another user's file";
            } else {
                ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
            }
            if (test.planted == Planted::FILE || test.planted == Planted::PIPE) {
                ASSERT_EQ(::chown(log.c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
                ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
            }
            // The other user reads the pipe; nothing of the run's may reach it.
            int const reader =
                test.planted == Planted::PIPE ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            std::string const before = pipe ? std::string() : Testing::readFile(log);
            ProgramResult const result = run({mFolder.file("box.scn"), "-silent", "-o", mFolder.file("img.tga")},
                                             inNamespace ? namespaced : Testing::RunPrefix(), shared);
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            EXPECT_NE(result.standardOutput.find("this run logs to 'TessraStandalone_log_"), std::string::npos)
                << result.standardOutput;
            EXPECT_NE(result.standardOutput.find(test.cause), std::string::npos) << result.standardOutput;
            if (test.planted != Planted::OWN_PIPE) {
                std::string const owner = "and belongs to " + ownerAsNamed(Testing::OTHER_USER, inNamespace) +
                                          ", neither this user nor the folder's owner";
                EXPECT_NE(result.standardOutput.find(owner), std::string::npos) << result.standardOutput;
            }
            EXPECT_EQ(Testing::readFile(mFolder.path() / "victim.txt"), "this user's notes");
            if (reader >= 0) {
                char byte = 0;
                EXPECT_LE(::read(reader, &byte, 1), 0);
                ::close(reader);
            } else if (!pipe) {
                EXPECT_EQ(Testing::readFile(log), before);
            }
        }
    }
    if (!namespaced.available()) {
        GTEST_SKIP() << "the runs outside a user namespace passed; " << namespaced.unavailable;
    }
}

// An image written over another user's file, where the folder lets this user replace it, is this
// user's new file with a new file's mode under the umask in force (0666 & ~umask): none of that
// file's setuid, setgid or write bits for every user pass to it, for the main image as for an element
// image.
TEST_F(OutputsOverSourcesTest, AnImageOverAnotherUsersFileTakesNoneOfItsModeBits) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can give a file to another user";
    }
    for (auto const& [name, mode] : {std::pair<char const*, mode_t>{"s.tga", 06777}, {"snormals.tga", 0666}}) {
        write(name, "another user's");
        ASSERT_EQ(::chown(mFolder.file(name).c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
        ASSERT_EQ(::chmod(mFolder.file(name).c_str(), mode), 0);
    }
    ProgramResult const result = run({"box.scn", "-silent", "-o", "s.tga"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    constexpr mode_t NEW_FILE_MODE = 0666;
    for (char const* const name : {"s.tga", "snormals.tga"}) {
        SCOPED_TRACE(name);
        struct stat status {};
        ASSERT_EQ(::stat(mFolder.file(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u);
        EXPECT_EQ(status.st_mode & 07777, NEW_FILE_MODE & ~Testing::currentUmask());
        EXPECT_NE(Testing::readFile(mFolder.path() / name), "another user's");
    }
}

} // namespace
} // namespace Tessra
