#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "base/string/String.h"
#include "base/xml/XmlReaderNode.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessra::Testing {
namespace {

// Runs of the program held by the test hook of replacements at one step after the walk of an
// output's target, while the test, as another user would, swaps a folder of the target's path for a
// folder or a link of that user's, open to every user, and lets the run go on. Whatever the step and
// the swap, that user's folder (or the folder the link leads to) receives nothing, the run exits 0
// with its output whole in the folder the walk held, and nothing of the form of the program's
// temporary entries stays but what the other user put there: no step after the walk finds a folder
// by its path again. Where the output lands is known for each swap (SWAPS): in the folder renamed
// aside, which takes the held folder with it, or in the target's own folder, whose staging folder
// the run holds wherever it was renamed.

constexpr char const* STOP_AT = "TESSRA_TEST_STOP_AT_TEMPORARY=";
constexpr char const* STOP_STEPS = "TESSRA_TEST_STOP_STEPS=";
// The steps of a replacement after its walk, as the hook names them: the staging folder held, the
// temporary file made, the writer done, the file on the disk before its rename.
constexpr char const* STEPS[] = {"staging", "temporary", "written", "synced"};

// The size of the renders (the scenes' "small.conf").
constexpr int IMAGE_WIDTH = 24;
constexpr int IMAGE_HEIGHT = 16;
// A folder another user made for everyone to write, as the folder of a fooled run would need to be.
constexpr mode_t OPEN_FOLDER = 0777;
// What a folder renamed aside is called: its name and this.
constexpr char const* ASIDE = ".aside";

// What the test puts in place of a folder of the target's path.
enum class Swap {
    // The target's folder renamed aside, and another user's folder put under its name.
    TARGET_FOLDER,
    // The same, with another user's link to a folder of theirs.
    TARGET_FOLDER_LINK,
    // The run's staging folder beside the target renamed aside, and another user's folder put under
    // its name.
    STAGING_FOLDER,
    // The same, with another user's link to a folder of theirs.
    STAGING_FOLDER_LINK,
    // The export's folder that every scene shares ("geometry/", "assets/") renamed aside, and another
    // user's built under its name with the scene's own folder in it.
    SHARED_FOLDER,
};

// Where the output of a run held at any step is written whole, the run exiting 0.
enum class Lands {
    // In the target's folder renamed aside (or in the export's shared folder renamed aside): the
    // folder the walk held, wherever it went.
    ASIDE,
    // In the target's folder, which stays: the run's staging folder, renamed aside, is the one it
    // holds and renames the file from.
    IN_THE_TARGETS_FOLDER,
};

struct SwapCase {
    char const* name;
    // The case folder's name after the step's.
    char const* tag;
    Swap swap;
    Lands lands;
};

constexpr SwapCase SWAPS[] = {
    {"the target's folder for another user's", "target", Swap::TARGET_FOLDER, Lands::ASIDE},
    {"the target's folder for another user's link", "target-link", Swap::TARGET_FOLDER_LINK, Lands::ASIDE},
    {"the staging folder for another user's", "staging", Swap::STAGING_FOLDER, Lands::IN_THE_TARGETS_FOLDER},
    {"the staging folder for another user's link", "staging-link", Swap::STAGING_FOLDER_LINK,
     Lands::IN_THE_TARGETS_FOLDER},
    {"the export's shared folder for another user's", "shared", Swap::SHARED_FOLDER, Lands::ASIDE},
};

// Whether the dry runs of the checks before the render reach the step too: they make the staging
// folder and the temporary file, and write nothing.
bool checksReach(std::string const& step) {
    return step == "staging" || step == "temporary";
}

// What a whole output holds.
enum class Content {
    // An EXR image of the render's size.
    IMAGE,
    // An XML document whose top element is the render report's.
    REPORT,
    // Any bytes: a file that is not empty.
    BYTES,
    // The benchmark's results, under their title.
    RESULTS,
    // The geometry file of the box: its mesh, from -1 to 1.
    BOX_MESH,
    // A copy of the scene's texture.
    TEXTURE,
    // The exported settings: the render's size among them.
    SETTINGS,
    // The exported scene, to its end.
    SCENE,
};

// One output of a run; paths are relative to the case's folder, where the run works unless it works
// in the target's folder.
struct Output {
    char const* name;
    // The scene, in the test's folder.
    char const* scene;
    // The settings of "run.conf", which the run reads when there are any.
    std::string settings;
    std::vector<std::string> options;
    // The target's folder and file name.
    std::string folder;
    char const* file;
    // The export's folder that every scene shares, which holds the target's folder; empty for files
    // of no export.
    std::string shared;
    // The run works in the target's folder (the benchmark's results are written there).
    bool worksInTarget;
    // How many replacements of the target's name the checks before the render make (their dry runs:
    // one for each file the run writes after its render and for an export's top-level files, none
    // for its geometry and copies, whose names are chosen as they are written).
    int checks;
    Content content;
    // The files that must lie in the folder the walk held with the output's, relative to it: every
    // file of an export, which is never split between two folders.
    std::vector<std::string> together = {};
};

std::string const RADIANCE_CACHE = "int shading.primarySolver = 1\nbool gi.rcache.save = true\n"
                                   "int gi.rcache.precalcMode = 2\nfloat gi.radcache.precompDensity = 0.01\n"
                                   "string gi.rcache.file = \"out/c.rch\"\n";
std::string const EXPORT = "string system.sceneExportPath = \"exp/box\"\n";
// Every file of the export of "box.scn" to "exp/box", relative to the export folder.
std::vector<std::string> const EXPORT_FILES = {
    "box.conf", "box-maps.mtl", "box.mtl", "box.scn", "geometry/box/geomGroup0.tgeo", "assets/box/tex.tga"};

// The main image comes from the scene without elements, so that no other image is walked into its
// folder after it; an element image is the last of its output's images.
std::vector<Output> const OUTPUTS = {
    {"MainImage", "plain.scn", "", {"-o", "out/shot.exr"}, "out", "shot.exr", "", false, 1, Content::IMAGE},
    {"ElementImage", "box.scn", "", {"-o", "out/shot.exr"}, "out", "shotnormals.exr", "", false, 1, Content::IMAGE},
    {"RadianceCache", "box.scn", RADIANCE_CACHE, {}, "out", "c.rch", "", false, 1, Content::BYTES},
    {"RenderReport",
     "box.scn",
     "string system.sceneReportFile = \"out/report.xml\"\n",
     {},
     "out",
     "report.xml",
     "",
     false,
     1,
     Content::REPORT},
    {"BenchmarkResults", "box.scn", "", {"-bench"}, "out", "TessraBenchmarkResult.txt", "", true, 1, Content::RESULTS},
    {"ExportGeometry",
     "box.scn",
     EXPORT,
     {},
     "exp/geometry/box",
     "geomGroup0.tgeo",
     "exp/geometry",
     false,
     0,
     Content::BOX_MESH},
    {"ExportAsset", "box.scn", EXPORT, {}, "exp/assets/box", "tex.tga", "exp/assets", false, 0, Content::TEXTURE},
    // The export's first top-level file, and its last, the scene: its dry run stages each once.
    {"ExportSettings", "box.scn", EXPORT, {}, "exp", "box.conf", "", false, 1, Content::SETTINGS, EXPORT_FILES},
    {"ExportScene", "box.scn", EXPORT, {}, "exp", "box.scn", "", false, 1, Content::SCENE, EXPORT_FILES},
};

// gtest names a case by its output.
void PrintTo(Output const& output, std::ostream* const stream) {
    *stream << output.name;
}

// Every entry below the folder, by path relative to it, in order: what another user's folder holds.
std::vector<std::string> entriesBelow(std::filesystem::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The run's staging folder in the folder: the one entry of the form ".tessra-<process>-<token>.tmp".
std::filesystem::path stagingFolderIn(std::filesystem::path const& folder) {
    static std::regex const form(R"(\.tessra-[0-9]+-[0-9A-Za-z]+\.tmp)");
    std::vector<std::filesystem::path> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_directory() && std::regex_match(entry.path().filename().string(), form)) {
            found.push_back(entry.path());
        }
    }
    return found.size() == 1 ? found.front() : std::filesystem::path();
}

// A folder of another user's that every user may write.
void makeOtherUsersFolder(std::filesystem::path const& folder) {
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chmod(folder.c_str(), OPEN_FOLDER), 0);
}

// Another user's link to `folder`.
void makeOtherUsersLink(std::filesystem::path const& link, std::filesystem::path const& folder) {
    std::filesystem::create_directory_symlink(folder, link);
    ASSERT_EQ(::lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
}

// What one swap did: where the other user's entries lie and where the run's output is to be found.
struct Swapped {
    // The folder of another user that must receive nothing, and what it held when it was made.
    std::filesystem::path theirs;
    std::vector<std::string> theirEntries;
    // The other user's entries of the form of the program's temporary ones, which the run must leave.
    std::vector<std::string> planted;
    // The target's folder, and where it lies once renamed aside with a folder above it.
    std::filesystem::path target;
    std::filesystem::path aside;
};

// The scenes, the one without elements ("plain.scn") and the textured one with a normals element
// ("box.scn"), in the test's folder, and for each case of step and swap a folder of its own.
class HeldWriteRacesTest : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only the administrator can make the folders and links of another user";
        }
        writeGreyBox(mFolder.path(), "plain.scn");
        writeTexturedGreyBox(mFolder.path());
    }

    // A fresh folder for one case, with the target's folder (or the export's) in it, the run's
    // settings, its home and its temporary folder.
    std::filesystem::path caseFolder(std::string const& name) const {
        Output const& output = GetParam();
        std::filesystem::path const folder = mFolder.path() / name;
        std::filesystem::create_directories(folder / (output.shared.empty() ? output.folder : "exp"));
        std::filesystem::create_directory(folder / "home");
        std::filesystem::create_directory(folder / "tmp");
        if (!output.settings.empty()) {
            writeFile(folder / "run.conf", output.settings);
        }
        return folder;
    }

    // Starts the output's run in the case's folder, stopped at `step` of every replacement of its
    // target when a step is given.
    std::unique_ptr<StartedProgram> start(std::filesystem::path const& folder, char const* const step) const {
        Output const& output = GetParam();
        // Small and quick, whichever the scene: the box's own settings.
        std::vector<std::string> arguments = {mFolder.file(output.scene), "-silent", "-c", mFolder.file("small.conf")};
        if (!output.settings.empty()) {
            arguments.insert(arguments.end(), {"-c", (folder / "run.conf").string()});
        }
        arguments.insert(arguments.end(), output.options.begin(), output.options.end());
        std::vector<std::string> environment = {"DISPLAY=", "HOME=" + (folder / "home").string(),
                                                "TMPDIR=" + (folder / "tmp").string()};
        if (step != nullptr) {
            environment.insert(environment.end(), {std::string(STOP_AT) + output.file, std::string(STOP_STEPS) + step});
        }
        return std::make_unique<StartedProgram>(TESSRA_STANDALONE_PROGRAM, arguments,
                                                (output.worksInTarget ? folder / output.folder : folder).string(),
                                                environment);
    }

    // Makes the swap in the case's folder while the run is stopped.
    static Swapped swap(std::filesystem::path const& folder, Swap const swap) {
        Output const& output = GetParam();
        std::filesystem::path const target = folder / output.folder;
        Swapped swapped;
        swapped.target = target;
        if (swap == Swap::STAGING_FOLDER || swap == Swap::STAGING_FOLDER_LINK) {
            std::filesystem::path const staging = stagingFolderIn(target);
            if (staging.empty()) {
                throw std::runtime_error("no one staging folder in " + target.string());
            }
            std::filesystem::rename(staging, target / "staging-aside");
            swapped.planted = {staging.lexically_relative(folder).string()};
            swapped.theirs = swap == Swap::STAGING_FOLDER ? staging : folder / "theirs";
        } else {
            // The folder renamed aside takes the held folder with it.
            std::filesystem::path const moved = folder / (swap == Swap::SHARED_FOLDER ? output.shared : output.folder);
            std::filesystem::path const aside = moved.string() + ASIDE;
            std::filesystem::rename(moved, aside);
            swapped.aside = (aside / target.lexically_relative(moved)).lexically_normal();
            swapped.theirs = swap == Swap::TARGET_FOLDER_LINK ? folder / "theirs" : moved;
        }
        makeOtherUsersFolder(swapped.theirs);
        if (swap == Swap::SHARED_FOLDER) {
            makeOtherUsersFolder(target);
        }
        if (swap == Swap::TARGET_FOLDER_LINK) {
            makeOtherUsersLink(target, swapped.theirs);
        } else if (swap == Swap::STAGING_FOLDER_LINK) {
            makeOtherUsersLink(folder / swapped.planted.front(), swapped.theirs);
        }
        swapped.theirEntries = entriesBelow(swapped.theirs);
        return swapped;
    }

    // The output's file is whole: all of what it holds read as what it is.
    void expectWhole(std::filesystem::path const& file) const {
        Output const& output = GetParam();
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
        std::string const bytes = readFile(file);
        switch (output.content) {
        case Content::IMAGE:
            try {
                ExrImage const image = readExrImage(file.string());
                EXPECT_EQ(image.width(), IMAGE_WIDTH);
                EXPECT_EQ(image.height(), IMAGE_HEIGHT);
            } catch (std::exception const& error) {
                ADD_FAILURE() << file << " is no image: " << error.what();
            }
            break;
        case Content::REPORT:
            try {
                XmlReaderNode const report(String::fromUtf8(bytes.c_str()));
                EXPECT_NE(report.getChild(String("tessra_report")), nullptr) << bytes;
            } catch (std::exception const& error) {
                ADD_FAILURE() << file << " does not parse: " << error.what();
            }
            break;
        case Content::BYTES:
            EXPECT_FALSE(bytes.empty()) << file;
            break;
        case Content::RESULTS:
            EXPECT_EQ(bytes.rfind("Tessra Benchmark Results\n", 0), 0u) << bytes;
            break;
        case Content::BOX_MESH: {
            Io::TGeoMeshFile const mesh(
                FilePath(String::fromUtf8(file.c_str())),
                SharedPtr<Io::Abstract::VirtualFileSystem const>(makeSharedPtr<Io::SystemVfs>()));
            ASSERT_TRUE(mesh.isOk()) << mesh.getErrorDescription().asciiStr();
            BoundingBox<Pos> const box = mesh.getAnimationSnapshotBBox(0);
            EXPECT_EQ(box.minimum, Pos(-1.f, -1.f, -1.f));
            EXPECT_EQ(box.maximum, Pos(1.f, 1.f, 1.f));
            break;
        }
        case Content::TEXTURE:
            EXPECT_TRUE(bytes == readFile(mFolder.path() / "tex.tga")) << file << " is not the texture's copy";
            break;
        case Content::SETTINGS:
            EXPECT_NE(bytes.find("image.width"), std::string::npos) << bytes;
            break;
        case Content::SCENE:
            EXPECT_EQ(bytes.rfind("</scene>"), bytes.size() - std::string("</scene>").size()) << bytes;
            break;
        }
        for (std::string const& name : output.together) {
            EXPECT_TRUE(std::filesystem::is_regular_file(file.parent_path() / name))
                << name << " is not beside " << file;
        }
    }

    // The run nobody holds writes the whole output where its target names it.
    void runUnheld() const {
        Output const& output = GetParam();
        std::filesystem::path const folder = caseFolder("unheld");
        ProgramResult const result = start(folder, nullptr)->wait();
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        expectWhole(folder / output.folder / output.file);
    }

    // Runs the case: holds the write at `step`, swaps, lets it go on and judges what it did.
    void runHeld(char const* const step, SwapCase const& swapCase) {
        Output const& output = GetParam();
        std::filesystem::path const folder = caseFolder(std::string(step) + "-" + swapCase.tag);
        std::unique_ptr<StartedProgram> const run = start(folder, step);
        for (int check = 0; checksReach(step) && check < output.checks; ++check) {
            ASSERT_TRUE(run->waitForStop()) << run->wait().standardError;
            run->resume();
        }
        ASSERT_TRUE(run->waitForStop()) << run->wait().standardError;
        Swapped const swapped = swap(folder, swapCase.swap);
        run->resume();
        // The target is replaced once: no stop comes after.
        while (run->waitForStop()) {
            ADD_FAILURE() << "the run stopped again";
            run->resume();
        }
        ProgramResult const result = run->wait();

        EXPECT_EQ(entriesBelow(swapped.theirs), swapped.theirEntries) << "another user's folder received entries";
        EXPECT_EQ(temporariesBelow(folder), swapped.planted);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        expectWhole((swapCase.lands == Lands::ASIDE ? swapped.aside : swapped.target) / output.file);
    }

    TemporaryFolder const mFolder{"tessra-held-write-races"};
};

// Each step after the walk of the output's target, with each swap of a folder of its path: the
// staging folder's and the target's for every output, and the shared "geometry/" or "assets/" for
// the export's.
TEST_P(HeldWriteRacesTest, AFolderSwappedInWhileTheWriteIsHeldReceivesNothing) {
    runUnheld();
    for (char const* const step : STEPS) {
        for (SwapCase const& swapCase : SWAPS) {
            if (swapCase.swap == Swap::SHARED_FOLDER && GetParam().shared.empty()) {
                continue;
            }
            SCOPED_TRACE(std::string("held at \"") + step + "\", " + swapCase.name);
            runHeld(step, swapCase);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, HeldWriteRacesTest, ::testing::ValuesIn(OUTPUTS),
                         [](::testing::TestParamInfo<Output> const& info) { return std::string(info.param.name); });

// A cache that the settings save, whose save fails after the render (a folder took its name while its
// write was held before the rename), fails the run naming the cache and the cause, as a render report
// that cannot be written does; the image is saved first, and nothing of the cache is left.
TEST(HeldCacheSaveTest, ACacheThatCannotBeSavedAfterTheRenderFailsTheRun) {
    TemporaryFolder const folder("tessra-held-cache-save");
    writeTexturedGreyBox(folder.path());
    for (char const* const made : {"out", "home", "tmp"}) {
        std::filesystem::create_directory(folder.path() / made);
    }
    writeFile(folder.path() / "run.conf", RADIANCE_CACHE);
    StartedProgram run(TESSRA_STANDALONE_PROGRAM,
                       {"box.scn", "-silent", "-c", "small.conf", "-c", "run.conf", "-o", "out/shot.exr"},
                       folder.path().string(),
                       {"DISPLAY=", "HOME=" + folder.file("home"), "TMPDIR=" + folder.file("tmp"),
                        std::string(STOP_AT) + "c.rch", std::string(STOP_STEPS) + "synced"});
    ASSERT_TRUE(run.waitForStop()) << run.wait().standardError;
    std::filesystem::create_directories(folder.path() / "out/c.rch/kept");
    run.resume();
    ProgramResult const result = run.wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("ERROR: The radiance cache 'out/c.rch' cannot be saved: Cannot open/read/write "
                                        "file 'out/c.rch': Is a directory"),
              std::string::npos)
        << result.standardError;
    ExrImage const image = readExrImage(folder.file("out/shot.exr"));
    EXPECT_EQ(image.width(), IMAGE_WIDTH);
    EXPECT_EQ(temporariesBelow(folder.path()), std::vector<std::string>{});
    EXPECT_EQ(entriesBelow(folder.path() / "out/c.rch"), std::vector<std::string>{"kept"});
}

// A folder that an export makes for itself (the export folder, the shared "geometry/", the scene's
// own "assets/box/"), which another user renames aside between its making and its opening and
// replaces with a folder or a link of theirs, in the export's dry run or in the export itself: the
// run refuses it by name, naming that user, and leaves what they put there as they left it, neither
// used nor removed.
TEST(HeldMadeFolderTest, AFolderSwappedInBeforeItIsOpenedIsNeitherUsedNorRemoved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can make the folders and links of another user";
    }
    TemporaryFolder const folder("tessra-held-made-folder");
    writeTexturedGreyBox(folder.path());
    writeFile(folder.path() / "export.conf", EXPORT);
    struct Made {
        // The folder's name, which the hook matches, and its path from where the run works.
        char const* name;
        char const* shown;
        // How many folders of the name the dry run before the scene is set up makes before the export
        // makes them again ("assets/box/" and "geometry/box/").
        int dryRunStops;
    };
    Made const folders[] = {{"exp", "exp", 1}, {"geometry", "exp/geometry", 1}, {"box", "exp/assets/box", 2}};
    for (Made const& made : folders) {
        for (bool const linked : {false, true}) {
            // The first folder of the name in the dry run, and in the export.
            for (int const stop : {0, made.dryRunStops}) {
                std::string const tag =
                    std::string(made.name) + (linked ? "-link-" : "-folder-") + std::to_string(stop);
                SCOPED_TRACE(tag);
                std::filesystem::path const run = folder.path() / tag;
                for (char const* const own : {"home", "tmp"}) {
                    std::filesystem::create_directories(run / own);
                }
                StartedProgram program(TESSRA_STANDALONE_PROGRAM,
                                       {folder.file("box.scn"), "-silent", "-c", folder.file("small.conf"), "-c",
                                        folder.file("export.conf")},
                                       run.string(),
                                       {"DISPLAY=", "HOME=" + (run / "home").string(),
                                        "TMPDIR=" + (run / "tmp").string(), std::string(STOP_AT) + made.name,
                                        std::string(STOP_STEPS) + "made"});
                for (int earlier = 0; earlier < stop; ++earlier) {
                    ASSERT_TRUE(program.waitForStop()) << program.wait().standardError;
                    program.resume();
                }
                ASSERT_TRUE(program.waitForStop()) << program.wait().standardError;
                std::filesystem::path const placed = run / made.shown;
                std::filesystem::rename(placed, placed.string() + ASIDE);
                std::filesystem::path const theirs = linked ? run / "theirs" : placed;
                makeOtherUsersFolder(theirs);
                if (linked) {
                    makeOtherUsersLink(placed, theirs);
                }
                program.resume();
                while (program.waitForStop()) {
                    ADD_FAILURE() << "the run stopped again";
                    program.resume();
                }
                ProgramResult const result = program.wait();
                EXPECT_EQ(result.exitCode, 1) << result.standardError;
                EXPECT_NE(result.standardError.find("'" + std::string(made.shown) + "': it belongs to " +
                                                    Testing::ownerNamed(OTHER_USER)),
                          std::string::npos)
                    << result.standardError;
                EXPECT_TRUE(std::filesystem::is_directory(theirs));
                EXPECT_EQ(std::filesystem::is_symlink(placed), linked);
                EXPECT_EQ(entriesBelow(theirs), std::vector<std::string>{}) << "another user's folder received entries";
                EXPECT_EQ(temporariesBelow(run), std::vector<std::string>{});
            }
        }
    }
}

} // namespace
} // namespace Tessra::Testing
