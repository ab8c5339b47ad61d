#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "base/io/FileWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// A sphere under a white sky with two render elements, and configuration files in its folder.
class StandaloneRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mFolder.path() / "out");
        write("scene.scn",
              "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
              "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
              "</camera><renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
              "<renderElement class='ZDEPTH' instanceName='../depth'><minimalT>1</minimalT><maximalT>10</maximalT>"
              "</renderElement><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
              "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
              "</geometryGroup></scene>");
        write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                            "int shading.primarySolver = 0\n");
        write("a.conf", "int image.width = 40\n");
        write("b.conf", "int image.width = 32\n");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }

    ProgramResult run(std::vector<std::string> const& arguments) const {
        return runProgram(TESSRA_STANDALONE_PROGRAM, arguments, mFolder.path().string(), {"DISPLAY="});
    }

    Testing::TemporaryFolder const mFolder{"tessra-standalone-render"};
};

// The width of a PNG from its header.
int pngWidth(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
}

TEST_F(StandaloneRenderTest, SilentRenderWritesTheImageAndOneFilePerElement) {
    ProgramResult const result = run(
        {"scene.scn", "-silent", "-c", "a.conf", "-C", "b.conf", "-oa", (mFolder.path() / "out" / "out.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(mFolder.path() / "out")) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    // Element names follow the stem directly; "../depth" stays inside the output folder.
    EXPECT_EQ(files, (std::vector<std::string>{"out.._depth.png", "out.png", "outnormals.png"}));
    // The later "-c" file wins over the earlier one and over the scene's own.
    EXPECT_EQ(pngWidth(mFolder.path() / "out" / "out.png"), 32);
}

TEST_F(StandaloneRenderTest, AFailedFrameWritesNoOutputAndExitsWithAnError) {
    // The frame stops at the irradiance cache's precomputation, whose cache file is damaged.
    // One pass, so that a frame that does not fail ends the run rather than rendering on.
    write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                        "int shading.primarySolver = 5\n");
    write("broken.dat", "not an irradiance cache");
    write("fail.conf", "bool gi.ic.incrementalBuild = true\nstring system.workingDirectory = \"" +
                           mFolder.path().string() + "\"\nstring gi.ic.incrementalFilename = \"broken.dat\"\n");
    ProgramResult const result =
        run({"scene.scn", "-silent", "-c", "fail.conf", "-o", (mFolder.path() / "out" / "out.png").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("ERROR: "), std::string::npos) << result.standardError;
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.path() / "out"));
}

// An output that cannot be written fails the run with the file's name, and what was at the target
// stays: a missing folder, and a folder in the target's place.
TEST_F(StandaloneRenderTest, AnOutputThatCannotBeWrittenFailsTheRunAndKeepsTheTarget) {
    std::filesystem::create_directories(mFolder.path() / "out" / "taken.png");
    for (std::string const name : {"missing/out.png", "taken.png"}) {
        std::string const target = (mFolder.path() / "out" / name).string();
        ProgramResult const result = run({"scene.scn", "-silent", "-o", target});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_NE(result.standardError.find("'" + target + "'"), std::string::npos) << result.standardError;
    }
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.path() / "out" / "taken.png"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "out" / "missing"));
}

// Every output is checked before the scene is read: a bad one fails the run at once (the scene here
// does not even exist, and is never opened), naming each bad output; nothing that was there changes.
TEST_F(StandaloneRenderTest, BadOutputsFailBeforeTheSceneIsRead) {
    std::filesystem::create_directories(mFolder.path() / "out" / "taken.png");
    std::string const folderTarget = (mFolder.path() / "out" / "taken.png").string();
    std::string const missingFolder = (mFolder.path() / "missing" / "out.png").string();
    struct Case {
        std::vector<std::string> outputs;
        std::string errors;
    };
    std::vector<Case> const cases = {
        {{"out.xyz"}, "ERROR: Unrecognized bitmap format in filename \"out.xyz\"\n"},
        {{"out"}, "ERROR: Unrecognized bitmap format in filename \"out\"\n"},
        {{""}, "ERROR: The output file name is empty\n"},
        {{"out.hdr"}, "ERROR: Images cannot be saved as HDR: 'out.hdr'; save floating-point images as EXR\n"},
        {{missingFolder}, "ERROR: Cannot open/read/write file '" + missingFolder + "': No such file or directory\n"},
        {{folderTarget}, "ERROR: Cannot open/read/write file '" + folderTarget + "': Is a directory\n"},
        {{"/proc/out.png"}, "ERROR: Cannot open/read/write file '/proc/out.png': "},
        // All are checked and all failures named, a good output among them.
        {{"bad.xyz", "good.png", ""},
         "ERROR: Unrecognized bitmap format in filename \"bad.xyz\"\nThe output file name is empty\n"},
    };
    for (Case const& test : cases) {
        std::vector<std::string> arguments = {"missing.scn", "-silent"};
        for (std::string const& output : test.outputs) {
            arguments.insert(arguments.end(), {"-o", output});
        }
        ProgramResult const result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << test.errors;
        EXPECT_NE(result.standardError.find(test.errors), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardError.find("XML-Scene"), std::string::npos) << result.standardError;
    }
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.path() / "out" / "taken.png"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "missing"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "good.png"));
}

// An element image that could not be saved fails the run before the render, naming it, and no image
// of any output is written: the run writes every file it was asked for or none.
TEST_F(StandaloneRenderTest, AnUnwritableElementImageFailsEveryOutputBeforeTheRender) {
    // The first output's normals image would replace a folder.
    std::filesystem::create_directories(mFolder.path() / "out" / "firstnormals.png");
    std::string const first = (mFolder.path() / "out" / "first.png").string();
    std::string const second = (mFolder.path() / "out" / "second.png").string();
    ProgramResult const result = run({"scene.scn", "-silent", "-o", first, "-o", second});
    EXPECT_EQ(result.exitCode, 1);
    std::string const error = "ERROR: Cannot open/read/write file '" +
                              (mFolder.path() / "out" / "firstnormals.png").string() + "': Is a directory\n";
    EXPECT_NE(result.standardError.find(error), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardError.find("ERROR: ", result.standardError.find(error) + 1), std::string::npos)
        << result.standardError;
    EXPECT_EQ(result.standardOutput.find("Core build timestamp: "), std::string::npos) << result.standardOutput;
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(mFolder.path() / "out")) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"firstnormals.png"});
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.path() / "out" / "firstnormals.png"));
}

// A disk that is full when the images are saved: the run fails naming the cause, and the previous
// image is kept whole. The disk is a one-page tmpfs mounted over the output folder in a mount
// namespace of the run's own; where the run can have none, it may not grow any file beyond 512
// bytes instead.
TEST_F(StandaloneRenderTest, AFullDiskFailsTheRunAndKeepsThePreviousImage) {
    std::string const previous(300, 'p');
    write("previous.png", previous);
    std::string const folder = (mFolder.path() / "out").string();
    Testing::RunPrefix const& mounting = Testing::ownMountNamespaceRun();
    bool const tmpfs = mounting.available();
    // The script puts the previous image in place, runs the program, and copies what is left of the
    // folder out of the namespace.
    std::string const script =
        std::string(tmpfs ? "mount -t tmpfs -o size=4k tmpfs \"$1\" || exit 99; " : "ulimit -f 1; trap '' XFSZ; ") +
        "cp previous.png \"$1/out.png\"; shift; \"$@\"; code=$?; cp \"$OLDPWD_OUT/out.png\" after.png 2>/dev/null; "
        "ls -A \"$OLDPWD_OUT\" > listing.txt; exit $code";
    std::vector<std::string> const command = mounting.around(
        "/bin/sh", {"-c", script, "sh", folder, TESSRA_STANDALONE_PROGRAM, "scene.scn", "-silent", "-o",
                    folder + "/out.png"});
    ProgramResult const result =
        runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                   mFolder.path().string(), {"DISPLAY=", "OLDPWD_OUT=" + folder});
    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    std::string const reason = tmpfs ? "No space left on device" : "File too large";
    EXPECT_NE(result.standardError.find("ERROR: Cannot open/read/write file '" + folder + "/out.png': " + reason),
              std::string::npos)
        << result.standardError;
    EXPECT_EQ(Testing::readFile(mFolder.path() / "after.png"), previous);
    EXPECT_EQ(Testing::readFile(mFolder.path() / "listing.txt"), "out.png\n");
}

// Outputs that are not plain files end promptly: a pipe without a reader fails the run naming it, a
// pipe with one receives the image, and a name of 250 bytes, too long to take a temporary suffix in
// full, is saved like any other.
TEST_F(StandaloneRenderTest, PipesAndTheLongestNamesAreOutputs) {
    // Without render elements, whose files would lengthen the name.
    write("plain.scn", "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
                       "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
                       "</camera><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
                       "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/>"
                       "</instance></geometryGroup></scene>");
    std::string const pipe = (mFolder.path() / "out" / "pipe.png").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ProgramResult const unread = run({"plain.scn", "-silent", "-o", pipe});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_NE(unread.standardError.find("ERROR: Cannot open/read/write file '" + pipe + "': the pipe has no reader"),
              std::string::npos)
        << unread.standardError;

    // The image is far smaller than the pipe's buffer: it is read once the run has ended.
    int const reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ProgramResult const read = run({"plain.scn", "-silent", "-o", pipe});
    EXPECT_EQ(read.exitCode, 0) << read.standardError;
    std::string received(4096, '\0');
    ssize_t const count = ::read(reader, received.data(), received.size());
    ::close(reader);
    EXPECT_GT(count, 8);
    EXPECT_EQ(received.substr(0, 8), "\x89PNG\r\n\x1a\n");

    std::string const longName = std::string(246, 'n') + ".png";
    ProgramResult const named = run({"plain.scn", "-silent", "-o", (mFolder.path() / "out" / longName).string()});
    EXPECT_EQ(named.exitCode, 0) << named.standardError;
    EXPECT_EQ(pngWidth(mFolder.path() / "out" / longName), 24);
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(mFolder.path() / "out")) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{longName, "pipe.png"}));
}

// A render report that cannot be written fails the run, naming the file and the cause, once: one
// whose folder is missing before the render, one that a full disk or a pipe without a reader stops
// after it, with the image saved.
TEST_F(StandaloneRenderTest, ARenderReportThatCannotBeWrittenFailsTheRun) {
    struct Case {
        char const* report;
        std::string path;
        rlim_t room;
        std::string error;
        bool imageSaved;
    };
    std::string const missing = (mFolder.path() / "missing" / "report.xml").string();
    std::string const full = (mFolder.path() / "report.xml").string();
    std::string const pipe = (mFolder.path() / "report.pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The image and its elements take less than a page each; the report more.
    Case const cases[] = {
        {"missing", missing, RLIM_INFINITY,
         "ERROR: The render report cannot be written: Cannot open/read/write file '" + missing +
             "': No such file or directory",
         false},
        {"full", full, 4096,
         "ERROR: Could not write the render report to " + full + ": Cannot open/read/write file '" + full +
             "': File too large",
         true},
        {"pipe", pipe, RLIM_INFINITY,
         "ERROR: Could not write the render report to " + pipe + ": Cannot open/read/write file '" + pipe +
             "': the pipe has no reader",
         true},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.report);
        std::string const& path = test.path;
        write("report.conf", "string system.sceneReportFile = " + path + "\n");
        std::filesystem::path const image = mFolder.path() / "out" / "out.png";
        std::filesystem::remove(image);
        ProgramResult result;
        {
            Testing::FileSizeLimit const fullDisk(test.room);
            result = run({"scene.scn", "-silent", "-c", "report.conf", "-o", image.string()});
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find(test.error), std::string::npos) << result.standardError;
        // The failure is told once, as the run's error.
        std::string const told = test.error.substr(std::string("ERROR: ").size());
        std::string const console = result.standardOutput + result.standardError;
        EXPECT_EQ(console.find(told), console.rfind(told)) << console;
        EXPECT_EQ(std::filesystem::exists(image), test.imageSaved);
        if (test.imageSaved) {
            EXPECT_EQ(pngWidth(image), 24);
        }
        EXPECT_EQ(std::filesystem::exists(path), path == pipe);
    }
}

// A radiance cache that cannot be saved after the frame fails the run with one line that names the
// cache's file and the cause, as one refused before the frame is named; the log keeps the cache's own
// two lines. A run that fails in several ways after its frame (the cache and the render report) says
// each on the standard error, once, after the image is saved. Pipes without a reader pass the checks
// before the render and fail the writes after it.
TEST_F(StandaloneRenderTest, EachFailureAfterTheFrameIsSaidNamingItsFile) {
    std::string const cache = (mFolder.path() / "cache.pipe").string();
    std::string const report = (mFolder.path() / "report.pipe").string();
    for (std::string const& pipe : {cache, report}) {
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    }
    write("cache.conf", "int shading.primarySolver = 1\nbool gi.rcache.save = true\nint gi.rcache.precalcMode = 2\n"
                        "float gi.radcache.precompDensity = 0.01\nstring gi.rcache.file = \"" +
                            cache + "\"\n");
    write("report.conf", "string system.sceneReportFile = " + report + "\n");
    std::string const noReader = "': the pipe has no reader";
    std::string const cacheLine =
        "The radiance cache '" + cache + "' cannot be saved: Cannot open/read/write file '" + cache + noReader;
    std::string const reportLine =
        "Could not write the render report to " + report + ": Cannot open/read/write file '" + report + noReader;
    struct Case {
        char const* name;
        std::vector<std::string> confFiles;
        std::string errorLine;
        std::vector<std::string> said;
    };
    Case const cases[] = {
        {"the cache", {"cache.conf"}, "ERROR: " + cacheLine, {cacheLine}},
        {"the cache and the report", {"cache.conf", "report.conf"}, "", {cacheLine, reportLine}},
    };
    std::filesystem::path const image = mFolder.path() / "out" / "out.png";
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(image);
        std::filesystem::remove(mFolder.path() / "TessraStandalone_log.txt");
        std::vector<std::string> arguments{"scene.scn", "-silent", "-o", image.string()};
        for (std::string const& file : test.confFiles) {
            arguments.insert(arguments.end(), {"-c", file});
        }
        ProgramResult const result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        std::string const& told = result.standardError;
        if (!test.errorLine.empty()) {
            EXPECT_NE(told.find(test.errorLine + "\n"), std::string::npos) << told;
        }
        EXPECT_EQ(told.find("ERROR: "), told.rfind("ERROR: ")) << told;
        for (std::string const& line : test.said) {
            EXPECT_NE(told.find(line), std::string::npos) << told;
            EXPECT_EQ(told.find(line), told.rfind(line)) << told;
        }
        EXPECT_EQ(pngWidth(image), 24);
        std::string const log = Testing::readFile(mFolder.path() / "TessraStandalone_log.txt");
        EXPECT_NE(
            log.find("Cannot save radiance cache to file.\nError: Cannot open/read/write file '" + cache + noReader),
            std::string::npos)
            << log;
    }
}

// An EXR image cannot be written to a pipe, which OpenEXR cannot seek in: an output whose main or
// element image would go to a pipe (named, or through a link) fails the run before the render,
// saying so, and the pipe's reader gets nothing. A PNG image to a pipe is written (see above).
TEST_F(StandaloneRenderTest, AnExrOutputOntoAPipeIsRefusedBeforeTheRender) {
    std::filesystem::path const out = mFolder.path() / "out";
    for (char const* const pipe : {"pipe.exr", "elementnormals.exr"}) {
        ASSERT_EQ(::mkfifo((out / pipe).c_str(), 0600), 0);
    }
    std::filesystem::create_symlink(out / "pipe.exr", out / "link.exr");
    struct Case {
        char const* option;
        char const* output;
        char const* pipe;
    };
    Case const cases[] = {
        {"-o", "pipe.exr", "pipe.exr"},
        {"-or", "pipe.exr", "pipe.exr"},
        {"-o", "link.exr", "link.exr"},
        {"-oa", "element.exr", "elementnormals.exr"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(std::string(test.option) + " " + test.output);
        int const reader = ::open((out / test.pipe).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ProgramResult const result = run({"scene.scn", "-silent", test.option, (out / test.output).string()});
        char byte = 0;
        ssize_t const received = ::read(reader, &byte, 1);
        ::close(reader);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: Cannot open/read/write file '" + (out / test.pipe).string() +
                                            "': an EXR image cannot be written to a pipe or a socket"),
                  std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardOutput.find("Core build timestamp: "), std::string::npos) << result.standardOutput;
        EXPECT_EQ(received, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(out / "element.exr"));
}

// Runs in one folder at once: a log another run holds gives each run a log of its own, which the
// run names, and every run renders and saves its image.
TEST_F(StandaloneRenderTest, RunsInOneFolderAtOnceEachRenderWithALogOfTheirOwn) {
    Testing::TemporaryFolder const home("tessra-standalone-home");
    // This test holds the folder's shared log, as a long run would.
    FileWriter held(FilePath(String::fromUtf8(mFolder.file("TessraStandalone_log.txt").c_str())), FileWriter::APPEND);
    constexpr int RUNS = 3;
    std::vector<ProgramResult> results(RUNS);
    std::vector<std::thread> runs;
    for (int index = 0; index < RUNS; ++index) {
        runs.emplace_back([&, index] {
            results[std::size_t(index)] = runProgram(
                TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-o", "run" + std::to_string(index) + ".png"},
                mFolder.path().string(), {"DISPLAY=", "HOME=" + home.path().string()});
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    held.close();
    int ownLogs = 0;
    for (auto const& entry : std::filesystem::directory_iterator(mFolder.path())) {
        ownLogs += entry.path().filename().string().rfind("TessraStandalone_log_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(ownLogs, RUNS);
    for (int index = 0; index < RUNS; ++index) {
        ProgramResult const& result = results[std::size_t(index)];
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_NE(result.standardOutput.find("is used by another run or cannot be written: this run logs to "
                                             "'TessraStandalone_log_"),
                  std::string::npos)
            << result.standardOutput;
        EXPECT_TRUE(std::filesystem::is_regular_file(mFolder.path() / ("run" + std::to_string(index) + ".png")));
    }
    EXPECT_EQ(Testing::readFile(mFolder.path() / "TessraStandalone_log.txt"), "");
}

// The log holds each run whole after its banner: the settings lines that could not be read (the run
// goes on without them), the notice of a run without a display, and the error that ends a run
// before its render, as the standard error tells it.
TEST_F(StandaloneRenderTest, TheLogHoldsEachRunWholeAfterItsBanner) {
    write("bad.conf", "int image.width = many\n");
    ProgramResult const windowless = run({"scene.scn", "-c", "bad.conf", "-o", "out/out.png"});
    EXPECT_EQ(windowless.exitCode, 0) << windowless.standardError;
    ProgramResult const failed = run({"missing.scn", "-silent"});
    EXPECT_EQ(failed.exitCode, 1);
    std::string const errorLine = failed.standardError.substr(failed.standardError.find("ERROR: "));

    std::string const log = Testing::readFile(mFolder.path() / "TessraStandalone_log.txt");
    std::string const start = "====RENDER STARTED====\n";
    std::size_t const second = log.find(start, start.size());
    ASSERT_EQ(log.rfind(start, 0), 0u) << log;
    ASSERT_NE(second, std::string::npos) << log;
    std::string const first = log.substr(0, second);
    EXPECT_NE(first.find("\nError in .conf file 'bad.conf' (line 1) : "), std::string::npos) << log;
    EXPECT_NE(
        first.find("\nNo display is available for the render window and the splash screen: rendering silently.\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find(start, second + start.size()), std::string::npos) << "the core's banner again: " << log;
    EXPECT_EQ(log.substr(second + start.size()), errorLine) << log;
}

// An export computes no radiance cache: a run that exports the scene with the settings that saved a
// cache leaves the cache byte for byte, and its log says why nothing was saved.
TEST_F(StandaloneRenderTest, AnExportKeepsASavedRadianceCache) {
    write("cache.conf", "int shading.primarySolver = 1\nbool gi.rcache.save = true\n"
                        "float gi.radcache.precompDensity = 0.01\nstring gi.rcache.file = \"cache.rch\"\n");
    write("export.conf", "string system.sceneExportPath = exported/scene\n");
    ProgramResult const rendered = run({"scene.scn", "-silent", "-c", "cache.conf", "-o", "out/out.png"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.standardError;
    std::string const saved = Testing::readFile(mFolder.path() / "cache.rch");
    ASSERT_FALSE(saved.empty());

    ProgramResult const exported = run({"scene.scn", "-silent", "-c", "cache.conf", "-c", "export.conf"});
    ASSERT_EQ(exported.exitCode, 0) << exported.standardError;
    EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "exported" / "scene.scn"));
    EXPECT_EQ(Testing::readFile(mFolder.path() / "cache.rch"), saved);
    EXPECT_NE(Testing::readFile(mFolder.path() / "TessraStandalone_log.txt")
                  .find("The radiance cache is not saved to 'cache.rch': this frame did not compute it (it was "
                        "exported, or stopped before its precomputation), and the file is left as it was"),
              std::string::npos);
}

// The bundled benchmark scene from its pack file, in benchmark mode with the short configuration: the
// results file is written into the working folder and the temporary folder is gone.
TEST_F(StandaloneRenderTest, BenchmarkModeRendersThePackAndWritesTheResults) {
    std::filesystem::path const resources = std::filesystem::path(TESSRA_BENCHMARK_PROGRAM).parent_path() / "resources";
    ProgramResult const result =
        run({(resources / "packed.data").string(), "-bench", "-silent", "-c", (resources / "short.conf").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    std::filesystem::path const results = mFolder.path() / "TessraBenchmarkResult.txt";
    ASSERT_TRUE(std::filesystem::exists(results));
    std::ifstream in(results);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Average "), std::string::npos) << text;
    EXPECT_NE(result.standardOutput.find(results.string()), std::string::npos) << result.standardOutput;
}

// A render node has no display at all: a silent render there stamps its image as it does under a
// display. The scene is black, so the stamp's pixels are its own ink, (s + 0) / 2.
TEST_F(StandaloneRenderTest, ASilentRenderWithoutADisplayStampsItsImageAsUnderADisplay) {
    char const* const display = std::getenv("DISPLAY");
    if (!display || !*display) {
        GTEST_SKIP() << "no display to compare with";
    }
    write("black.scn", "<scene><confFile>black.conf</confFile><environment>0 0 0</environment>"
                       "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
                       "</camera><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
                       "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
                       "</geometryGroup></scene>");
    write("black.conf", "int image.width = 200\nint image.height = 24\nint progressive.passLimit = 1\n"
                        "string renderStamp = \"Tessra | Passes: %pp | Wg_\"\nbool renderstamp.use = true\n");
    std::string const headless = (mFolder.path() / "out" / "headless.png").string();
    std::string const displayed = (mFolder.path() / "out" / "displayed.png").string();
    ProgramResult const withoutDisplay = runProgram(TESSRA_STANDALONE_PROGRAM, {"black.scn", "-silent", "-o", headless},
                                                    mFolder.path().string(), {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(withoutDisplay.exitCode, 0) << withoutDisplay.standardError;
    EXPECT_NE(withoutDisplay.standardError.find("no display could be opened"), std::string::npos);
    ProgramResult const withDisplay =
        runProgram(TESSRA_STANDALONE_PROGRAM, {"black.scn", "-silent", "-o", displayed}, mFolder.path().string());
    ASSERT_EQ(withDisplay.exitCode, 0) << withDisplay.standardError;

    Image const expected(FilePath(String::fromUtf8(displayed.c_str())), ImageFormat::FROM_FILE_NAME);
    Image const actual(FilePath(String::fromUtf8(headless.c_str())), ImageFormat::FROM_FILE_NAME);
    ASSERT_EQ(actual.descriptor().width, 200);
    ASSERT_EQ(actual.descriptor().height, 24);
    ASSERT_EQ(expected.descriptor().width, 200);
    ASSERT_EQ(expected.descriptor().height, 24);
    // One step of the 8-bit output, with the gamma applied, and a little antialiasing.
    constexpr float TOLERANCE = 0.1f;
    int inked = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 200; ++x) {
            Float4 const want = expected.getRgba(x, y);
            Float4 const got = actual.getRgba(x, y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(got[c], want[c], TOLERANCE) << x << ", " << y;
            }
            inked += want[0] > 0.05f;
        }
    }
    EXPECT_GT(inked, 30);
}

// The alpha of the written PNG: without "a" the stamp is drawn over the image and every pixel is
// opaque; with "a" a pixel every sample covered is exactly opaque (it once read 254) and the sky
// is clear.
TEST_F(StandaloneRenderTest, APngsAlphaIsWholeUnderTheStampAndOnCoveredPixels) {
    write("stamp.conf", "int image.width = 96\nint image.height = 48\nstring renderStamp = \"Passes: %pp\"\n"
                        "bool renderstamp.use = true\n");
    struct Case {
        char const* option;
        char const* file;
    };
    Case const cases[] = {{"-o", "plain.png"}, {"-oa", "alpha.png"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.option);
        std::string const path = (mFolder.path() / "out" / c.file).string();
        ProgramResult const result = run({"scene.scn", "-silent", "-c", "stamp.conf", c.option, path});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        Image const image(FilePath(String::fromUtf8(path.c_str())), ImageFormat::FROM_FILE_NAME);
        ASSERT_EQ(image.descriptor().width, 96);
        ASSERT_EQ(image.descriptor().height, 48);
        if (std::string(c.option) == "-oa") {
            EXPECT_EQ(image.getRgba(48, 24)[3], 1.f);
            EXPECT_EQ(image.getRgba(0, 0)[3], 0.f);
            continue;
        }
        // The stamp's band is at the bottom right, where the sphere does not reach: the white sky is
        // darker there, under the stamp's dark background.
        int stamped = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 96; ++x) {
                Float4 const pixel = image.getRgba(x, y);
                ASSERT_EQ(pixel[3], 1.f) << x << ", " << y;
                stamped += x >= 80 && pixel[0] < 0.9f;
            }
        }
        EXPECT_GT(stamped, 16 * 4);
    }
}

} // namespace
} // namespace Tessra
