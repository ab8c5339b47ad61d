#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/FolderTree.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RenderPriority.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;
using Testing::StartedProgram;
using Testing::temporariesBelow;
using Testing::treeOf;

// The render settings of every comparison: the plain path tracer, no adaptivity, a fixed seed and
// two passes at a small size, so that equal scenes give equal bytes, at the normal priority.
std::string const RENDER_CONF = "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 2\n"
                                "int shading.primarySolver = 0\nbool adaptivity.enable = false\n"
                                "int system.randomSeed = 1234\n" +
                                std::string(Testing::NORMAL_PRIORITY);

constexpr char const* NATIVE = "<material class='native'><diffuse>0.6 0.4 0.2</diffuse></material>";
constexpr char const* IDENTITY = "1 0 0 0 0 1 0 0 0 0 1 0";

// Exports scenes with the standalone program, renders the original and the export and compares
// the images byte for byte.
class SceneExportRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override { write("render.conf", RENDER_CONF); }

    void write(std::string const& name, std::string const& text) const {
        std::filesystem::create_directories((mFolder.path() / name).parent_path());
        std::ofstream(mFolder.path() / name) << text;
    }
    std::string read(std::filesystem::path const& path) const {
        std::ifstream in(mFolder.path() / path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    ProgramResult run(std::string const& program, std::vector<std::string> const& arguments) const {
        return runProgram(program, arguments, mFolder.path().string(), {"DISPLAY="});
    }

    // Exports the scene to `target` (the export path) with the render settings.
    void exportTo(std::string const& scene, std::string const& target) const {
        write("export-" + std::to_string(std::hash<std::string>()(target)) + ".conf",
              "string system.sceneExportPath = " + target + "\n");
        ProgramResult const result =
            run(TESSRA_STANDALONE_PROGRAM, {scene, "-silent", "-c", "render.conf", "-c",
                                            "export-" + std::to_string(std::hash<std::string>()(target)) + ".conf"});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    // Renders the scene into `image` (an EXR beside one file per render element).
    void render(std::string const& scene, std::string const& image) const {
        ProgramResult const result =
            run(TESSRA_STANDALONE_PROGRAM, {scene, "-silent", "-c", "render.conf", "-o", image});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    // Every file of the render into `a` has its twin of the render into `b`, with the same bytes.
    void expectSameImages(std::string const& a, std::string const& b) const {
        int compared = 0;
        for (auto const& entry : std::filesystem::directory_iterator(mFolder.path())) {
            std::string const name = entry.path().filename().string();
            if (name.rfind(a, 0) != 0 || entry.path().extension() != ".exr") {
                continue;
            }
            std::string const twin = b + name.substr(a.size());
            ASSERT_TRUE(std::filesystem::exists(mFolder.path() / twin)) << twin;
            EXPECT_TRUE(read(name) == read(twin)) << name << " differs from " << twin;
            ++compared;
        }
        EXPECT_GT(compared, 0);
    }

    // The scene, its export and the export of the export render the same images.
    void expectRoundTrip(std::string const& scene) {
        exportTo(scene, "first/scene");
        render(scene, "original.exr");
        render("first/scene.scn", "exported.exr");
        expectSameImages("original", "exported");
        exportTo("first/scene.scn", "second/scene.scn");
        render("second/scene.scn", "again.exr");
        expectSameImages("original", "again");
        // One scene always exports the same scene file.
        EXPECT_EQ(read("first/scene.scn"), read("second/scene.scn"));
    }

    Testing::TemporaryFolder const mFolder{"tessra-scene-export"};
};

std::string sceneOf(std::string const& camera, std::string const& body) {
    return "<scene><environment>0.8 0.9 1</environment>" + camera + body + "</scene>";
}

std::string sphereGroup(std::string const& transform = IDENTITY) {
    return "<geometryGroup><object class='sphere'><materialId>0</materialId></object><instance><transform>" +
           transform + "</transform>" + NATIVE + "</instance></geometryGroup>";
}

constexpr char const* PERSPECTIVE =
    "<camera class='perspective'><origin>0.3 -5 0.7</origin><target>0 0 0</target><roll>0 0 1</roll><fov>47.3</fov>"
    "</camera>";

TEST_F(SceneExportRoundTripTest, ScenesRenderTheSameAfterTheirExport) {
    struct Case {
        char const* name;
        std::string scene;
    };
    Case const cases[] = {
        {"perspective camera, render elements and a ray switcher",
         sceneOf(PERSPECTIVE,
                 "<renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
                 "<renderElement class='ZDEPTH' instanceName='depth'><minimalT>1</minimalT><maximalT>10</maximalT>"
                 "</renderElement>" +
                     sphereGroup() +
                     "<geometryGroup><object class='sphere'><materialId>0</materialId></object><instance>"
                     "<transform>0.5 0 0 1.2 0 0.5 0 0 0 0 0.5 0.3</transform><material class='Rayswitcher'>"
                     "<normal>" +
                     std::string(NATIVE) +
                     "</normal><direct><material class='native'><diffuse>0 1 0"
                     "</diffuse></material></direct></material></instance></geometryGroup>")},
        {"orthographic camera with a region",
         sceneOf("<camera class='ortho'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
                 "<width>3.3</width><region><startX>0.1</startX><startY>0.2</startY><endX>0.9</endX><endY>0.7</endY>"
                 "</region></camera>",
                 sphereGroup())},
        {"spherical camera", sceneOf("<camera class='spherical'><origin>0 -3 0</origin><target>0 0 0</target>"
                                     "<roll>0 0 1</roll></camera>",
                                     sphereGroup())},
        {"cylindrical camera", sceneOf("<camera class='cylindrical'><origin>0 -3 0</origin><target>0 0 0</target>"
                                       "<roll>0 0 1</roll><height>1.7</height><maxT>40</maxT></camera>",
                                       sphereGroup())},
        {"tilt-shift, depth of field and bokeh",
         sceneOf("<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target>"
                 "<xVect>1 0.05 0</xVect><yVect>0 0.1 1</yVect><fov>61.7</fov><fstop>2.8</fstop><filmWidth>36"
                 "</filmWidth><focalDist>4.7</focalDist><bokehPolygonal><blades>6</blades><rotation>17.3</rotation>"
                 "</bokehPolygonal><minT>0.5</minT></camera>",
                 sphereGroup())},
        {"animated transforms and camera",
         sceneOf("<camera class='perspective'><origin><animatedXyz samples='2'><sample>0 -5 0</sample>"
                 "<sample>0.2 -5 0.1</sample></animatedXyz></origin><target><animatedXyz samples='2'><sample>0 0 0"
                 "</sample><sample>0 0 0</sample></animatedXyz></target><roll><animatedXyz samples='2'><sample>0 0 1"
                 "</sample><sample>0 0 1</sample></animatedXyz></roll></camera>",
                 sphereGroup("<animatedTm samples='3'><sample>1 0 0 0 0 1 0 0 0 0 1 0</sample><sample>1 0 0 0.2 0 1 "
                             "0 0 0 0 1 0</sample><sample>1.1 0 0 0.3 0 1 0 0 0 0 1 0.1</sample></animatedTm>"))},
        {"fractals and a sun",
         sceneOf(PERSPECTIVE,
                 "<sun><color>1 0.9 0.8</color><dirTo>1 2 3</dirTo><sizeMult>2</sizeMult><visibleReflect>0"
                 "</visibleReflect></sun><geometryGroup><object class='volumeFractal'><materialId>0</materialId>"
                 "<type>Mandelbulb</type><iterations>6</iterations><rayMarchingSteps>60</rayMarchingSteps>"
                 "<mandelbulb><powFactor>7</powFactor></mandelbulb></object><object class='volumeFractal'>"
                 "<materialId>0</materialId><type>Mandelbox</type><mandelbox><r>0.4</r><s>2.1</s><f>1.1</f>"
                 "</mandelbox></object><instance><transform>" +
                     std::string(IDENTITY) + "</transform>" + NATIVE + "</instance></geometryGroup>")},
        {"a render mask",
         sceneOf(PERSPECTIVE,
                 "<geometryGroup><object class='sphere'><materialId>0</materialId></object><instance>"
                 "<transform name='left'>1 0 0 -1 0 1 0 0 0 0 1 0</transform><transform name='right'>1 0 0 1 0 1 0 0 "
                 "0 0 1 0</transform>" +
                     std::string(NATIVE) +
                     "</instance></geometryGroup><renderSelected>"
                     "<included>left</included></renderSelected>")},
        {"a global medium",
         sceneOf(PERSPECTIVE, "<globalMedium><material class='native'><volume><attenuationDist>20</attenuationDist>"
                              "<attenuationColor>0.5 0.7 0.9</attenuationColor></volume></material></globalMedium>" +
                                  sphereGroup())},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        write("scene.scn", c.scene);
        expectRoundTrip("scene.scn");
        if (HasFailure()) {
            return;
        }
    }
}

// The textured sun draws its disc from the sky model's data.
TEST_F(SceneExportRoundTripTest, ATexturedSunRendersTheSameAfterItsExport) {
    write("scene.scn", sceneOf(PERSPECTIVE, "<sun><color>1 0.9 0.8</color><dirTo>0.3 -1 0.2</dirTo><sizeMult>40"
                                            "</sizeMult><textured>1</textured></sun>" +
                                                sphereGroup()));
    expectRoundTrip("scene.scn");
}

// Triangles from an OBJ file, with mapping coordinates and a mapped material, come back from the TGeo
// file.
TEST_F(SceneExportRoundTripTest, TrianglesAndTexturesRenderTheSameAfterTheirExport) {
    write("mesh.obj", "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvt 0 0 0\nvt 1 0 0\nvt 1 1 0\nvt 0 1 0\nvn 0 -1 0\n"
                      "usemtl 0\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
    write("scene.scn",
          sceneOf(PERSPECTIVE, "<geometryGroup><object class='file'>mesh.obj</object><instance><transform>" +
                                   std::string(IDENTITY) +
                                   "</transform><material class='native'><diffuse><map "
                                   "class='checker'><size>0.4</size></map></diffuse></material></instance>"
                                   "</geometryGroup>"));
    expectRoundTrip("scene.scn");
    EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "first" / "geometry" / "scene" / "geomGroup0.tgeo"));
}

// An image texture on an OBJ mesh reads the mesh's mapping coordinates, which the OBJ reader keeps
// without a channel count; a mesh without "vt" lines reads its one coordinate (0, 0, 0) everywhere.
// The export keeps them as the one channel they are, in a TGeo file and in OBJ text.
TEST_F(SceneExportRoundTripTest, AnImageTextureOnAnObjMeshRendersTheSameAfterItsExport) {
    Testing::writeBytes(mFolder.file("x.tga"),
                        Testing::greyTga(2, 2, [](int const x, int const y) { return 200 - 70 * x - 50 * y; }));
    write("sliver.obj", "v -1 0 -1\nv 0.2 0 -1\nv -1 0 0.2\nvn 0 -1 0\nusemtl 0\nf 1//1 2//1 3//1\n");
    write("mapped.obj", "v -1 0 -1\nv 0.2 0 -1\nv -1 0 0.2\nvt 0.1 0.2 0\nvt 0.9 0.3 0\nvt 0.2 0.8 0\nvn 0 -1 0\n"
                        "usemtl 0\nf 1/1/1 2/2/1 3/3/1\n");
    for (char const* const mesh : {"sliver.obj", "mapped.obj"}) {
        for (bool const tgeo : {true, false}) {
            SCOPED_TRACE(std::string(mesh) + (tgeo ? " as TGeo" : " as OBJ text"));
            write("render.conf", RENDER_CONF + (tgeo ? "" : "bool system.exportTgeo = false\n"));
            write("scene.scn",
                  sceneOf(PERSPECTIVE, "<geometryGroup><object class='file'>" + std::string(mesh) +
                                           "</object><instance><transform>" + IDENTITY +
                                           "</transform><material class='native'><diffuse><map class='texture'>"
                                           "<image>x.tga</image></map></diffuse></material></instance>"
                                           "</geometryGroup>"));
            expectRoundTrip("scene.scn");
            EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "first" / "geometry" / "scene" /
                                                (tgeo ? "geomGroup0.tgeo" : "geomGroup0.obj")));
            if (HasFailure()) {
                return;
            }
        }
    }
}

// Two scenes exported into one folder keep their own geometry files: the first renders its own mesh
// after the second's export. An export asked for together with an output image says that it writes
// none, and exporting over an earlier export says so.
TEST_F(SceneExportRoundTripTest, ScenesExportedIntoOneFolderKeepTheirOwnFiles) {
    write("square.obj", "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvn 0 -1 0\nusemtl 0\nf 1//1 2//1 3//1\n"
                        "f 1//1 3//1 4//1\n");
    write("sliver.obj", "v -1 0 -1\nv 0.2 0 -1\nv -1 0 0.2\nvn 0 -1 0\nusemtl 0\nf 1//1 2//1 3//1\n");
    for (char const* const mesh : {"square", "sliver"}) {
        write(std::string(mesh) + ".scn",
              sceneOf(PERSPECTIVE, "<geometryGroup><object class='file'>" + std::string(mesh) +
                                       ".obj</object><instance><transform>" + IDENTITY + "</transform>" + NATIVE +
                                       "</instance></geometryGroup>"));
        write(std::string(mesh) + "-export.conf", "string system.sceneExportPath = shared/" + std::string(mesh) + "\n");
    }
    auto const exportWithImage = [&](std::string const& mesh) {
        return run(TESSRA_STANDALONE_PROGRAM,
                   {mesh + ".scn", "-silent", "-c", "render.conf", "-c", mesh + "-export.conf", "-o", "o.png"});
    };
    for (std::string const mesh : {"square", "sliver"}) {
        ProgramResult const exported = exportWithImage(mesh);
        ASSERT_EQ(exported.exitCode, 0) << exported.standardError;
        EXPECT_NE(exported.standardOutput.find("The scene is exported to 'shared/" + mesh +
                                               "' instead of rendered: no output image is saved"),
                  std::string::npos)
            << exported.standardOutput;
        EXPECT_EQ(exported.standardOutput.find("overwriting"), std::string::npos) << exported.standardOutput;
        EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "o.png"));
    }
    EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "shared" / "geometry" / "square" / "geomGroup0.tgeo"));
    EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "shared" / "geometry" / "sliver" / "geomGroup0.tgeo"));
    render("square.scn", "original.exr");
    render("shared/square.scn", "exported.exr");
    expectSameImages("original", "exported");

    ProgramResult const again = exportWithImage("square");
    ASSERT_EQ(again.exitCode, 0) << again.standardError;
    EXPECT_NE(again.standardOutput.find("Scene export: overwriting the exported scene 'shared/square.scn'"),
              std::string::npos)
        << again.standardOutput;
}

// The bundled benchmark scene (textures, an HDR environment, an IES light, a layered material):
// its export renders the same, also from a pack made of the export folder.
TEST_F(SceneExportRoundTripTest, TheBundledSceneRendersTheSameFromItsExportAndItsPack) {
    std::string const pack =
        (std::filesystem::path(TESSRA_BENCHMARK_PROGRAM).parent_path() / "resources" / "packed.data").string();
    // A pack holds its scene as "export.scn".
    exportTo(pack, "bundled/export");
    render(pack, "original.exr");
    render("bundled/export.scn", "exported.exr");
    expectSameImages("original", "exported");

    ProgramResult const packed = run(TESSRA_PACKER_PROGRAM, {"exported.pack", "bundled"});
    ASSERT_EQ(packed.exitCode, 0) << packed.standardError;
    render("exported.pack", "packed.exr");
    expectSameImages("original", "packed");
}

// A mesh of `rows` strips of two triangles each, as OBJ text.
std::string stripMesh(int const rows) {
    std::string text;
    for (int row = 0; row <= rows; ++row) {
        text += "v -1 0 " + std::to_string(row) + "\nv 1 0 " + std::to_string(row) + "\n";
    }
    text += "vn 0 -1 0\nusemtl 0\n";
    for (int row = 0; row < rows; ++row) {
        int const a = 2 * row + 1;
        text += "f " + std::to_string(a) + "//1 " + std::to_string(a + 1) + "//1 " + std::to_string(a + 3) + "//1\n";
        text += "f " + std::to_string(a) + "//1 " + std::to_string(a + 3) + "//1 " + std::to_string(a + 2) + "//1\n";
    }
    return text;
}

// Every regular file below the folder with its bytes, by path relative to the folder.
std::map<std::string, std::string> filesBelow(std::filesystem::path const& folder) {
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), folder).string()] =
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// An export that the disk stops leaves the previous export whole, however full the disk: for every
// file of the new export, a disk with room for it but not for the largest fails the run with the
// cause, and the previous scene, settings, libraries and mesh keep every byte.
TEST_F(SceneExportRoundTripTest, AFailedExportLeavesThePreviousExportWhole) {
    // Two groups each: the previous scene's meshes are small, the new one's of a middle and a
    // large size, so that the disk can take one new mesh but not the other.
    auto const group = [](std::string const& mesh) {
        return "<geometryGroup><object class='file'>" + mesh + ".obj</object><instance><transform>" +
               std::string(IDENTITY) + "</transform>" + NATIVE + "</instance></geometryGroup>";
    };
    for (auto const& [name, rows] :
         {std::pair{"tiny", 1}, std::pair{"small", 2}, std::pair{"middle", 300}, std::pair{"large", 3000}}) {
        write(std::string(name) + ".obj", stripMesh(rows));
    }
    write("small.scn", sceneOf(PERSPECTIVE, group("tiny") + group("small")));
    write("large.scn", sceneOf(PERSPECTIVE, group("middle") + group("large")));
    // The new export's settings differ too.
    write("wide.conf", "int image.width = 40\n");
    write("export.conf", "string system.sceneExportPath = out/scene\n");
    write("scratch.conf", "string system.sceneExportPath = scratch/scene\n");
    exportTo("small.scn", "out/scene");
    std::map<std::string, std::string> const previous = filesBelow(mFolder.path() / "out");
    ProgramResult const unlimited =
        run(TESSRA_STANDALONE_PROGRAM, {"large.scn", "-silent", "-c", "wide.conf", "-c", "scratch.conf"});
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.standardError;
    std::map<std::string, std::string> const next = filesBelow(mFolder.path() / "scratch");
    std::size_t largest = 0;
    for (auto const& [name, bytes] : next) {
        largest = std::max(largest, bytes.size());
    }
    ASSERT_NE(next.at("scene.conf"), previous.at("scene.conf"));
    for (auto const& [name, bytes] : previous) {
        if (name.rfind("geometry/", 0) == 0) {
            ASSERT_NE(next.at(name), bytes) << name;
        }
    }

    for (auto const& [name, bytes] : next) {
        // The shell's limit counts blocks of 512 bytes.
        std::size_t const blocks = std::max<std::size_t>((bytes.size() + 511) / 512, 1);
        if (blocks * 512 >= largest) {
            continue;
        }
        SCOPED_TRACE(name + " fits");
        // The limit holds for the program alone: its messages reach the test through a pipe, which
        // the limit does not bound, followed by its exit code.
        std::string const script = "{ ( ulimit -f " + std::to_string(blocks) +
                                   "; trap '' XFSZ; exec \"$@\" ) 2>&1 >/dev/null; echo \"exit $?\"; } | cat";
        ProgramResult const result = runProgram("/bin/sh",
                                                {"-c", script, "sh", TESSRA_STANDALONE_PROGRAM, "large.scn", "-silent",
                                                 "-c", "wide.conf", "-c", "export.conf"},
                                                mFolder.path().string(), {"DISPLAY="});
        std::string const& messages = result.standardOutput;
        EXPECT_NE(messages.find("ERROR: "), std::string::npos) << messages;
        EXPECT_NE(messages.find("File too large"), std::string::npos) << messages;
        EXPECT_NE(messages.find("exit 1\n"), std::string::npos) << messages;
        // A writer's own words are told once.
        EXPECT_EQ(messages.find("Could not write the file."), messages.rfind("Could not write the file.")) << messages;
        EXPECT_TRUE(filesBelow(mFolder.path() / "out") == previous);
    }
}

// An export must never replace a file its scene was read from, however the export path names it:
// the run fails before anything is written, naming each such file, and every file stays.
TEST_F(SceneExportRoundTripTest, AnExportNeverReplacesTheFilesItsSceneWasReadFrom) {
    write("lib/hand.mtl", "<mtlLib><materialDefinition name='paint'><material class='native'><diffuse>0.2 0.4 0.6"
                          "</diffuse></material></materialDefinition></mtlLib>");
    write("hand.conf", "int image.height = 12\n");
    write("extra.conf", "int image.width = 20\n");
    write("hand.scn", "<scene><confFile>hand.conf</confFile><mtlLib>lib/hand.mtl</mtlLib>"
                      "<environment>0.8 0.9 1</environment>" +
                          std::string(PERSPECTIVE) +
                          "<geometryGroup><object class='sphere'><materialId>0</materialId></object><instance>"
                          "<transform>" +
                          IDENTITY +
                          "</transform><material class='reference'>paint</material></instance>"
                          "</geometryGroup></scene>");
    std::filesystem::create_directory_symlink(".", mFolder.path() / "here");
    std::filesystem::create_hard_link(mFolder.path() / "extra.conf", mFolder.path() / "twin.conf");
    std::string const absolute = mFolder.file("hand");
    struct Case {
        char const* name;
        std::string path;
        std::string scene;
        std::string replaced;
    };
    Case const cases[] = {
        {"the scene's own name", "hand", "hand.scn", "'hand.conf', 'hand.scn'"},
        {"through a link to its folder", "here/hand.scn", "here/hand.scn",
         "'here/hand.conf' (read as 'hand.conf'), 'here/hand.scn' (read as 'hand.scn')"},
        {"an absolute path", absolute, absolute + ".scn",
         "'" + absolute + ".conf' (read as 'hand.conf'), '" + absolute + ".scn' (read as 'hand.scn')"},
        {"a hard link to a \"-c\" file", "twin", "twin.scn", "'twin.conf' (read as 'extra.conf')"},
        {"a material library", "lib/hand", "lib/hand.scn", "'lib/hand.mtl'"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        write("export.conf", "string system.sceneExportPath = " + test.path + "\n");
        std::map<std::string, std::string> const before = treeOf(mFolder.path());
        ProgramResult const result = run(TESSRA_STANDALONE_PROGRAM, {"hand.scn", "-silent", "-c", "render.conf", "-c",
                                                                     "extra.conf", "-c", "export.conf"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: The scene cannot be exported to '" + test.scene +
                                            "': the export would replace " + test.replaced +
                                            ", which the scene was read from"),
                  std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardOutput.find("Exporting scene"), std::string::npos) << result.standardOutput;
        EXPECT_EQ(treeOf(mFolder.path()), before);
    }
    // Exported elsewhere, the scene goes out whole.
    write("export.conf", "string system.sceneExportPath = copy/hand\n");
    ProgramResult const elsewhere = run(TESSRA_STANDALONE_PROGRAM, {"hand.scn", "-silent", "-c", "render.conf", "-c",
                                                                    "extra.conf", "-c", "export.conf"});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.standardError;
    EXPECT_TRUE(std::filesystem::is_regular_file(mFolder.path() / "copy" / "hand.scn"));
}

// A scene that reads a mesh or a texture of another scene's earlier export is never exported over
// it: not to that export's name, not through a "geometry/" or "assets/" folder that links into its
// folder, and not when the scene reads the file through such a link. The run fails before anything is
// written, naming the file, and every file keeps its bytes. Over the earlier export of a scene whose
// files it does not read, the scene goes out whole and renders as it did.
TEST_F(SceneExportRoundTripTest, AnExportNeverReplacesAMeshOrATextureItsSceneReads) {
    auto const textured = [](std::string const& image) {
        return "<material class='native'><diffuse><map class='texture'><image>" + image +
               "</image></map></diffuse></material>";
    };
    auto const group = [](std::string const& object, std::string const& material,
                          std::string const& transform = IDENTITY) {
        return "<geometryGroup>" + object + "<instance><transform>" + transform + "</transform>" + material +
               "</instance></geometryGroup>";
    };
    auto const meshFile = [](std::string const& mesh) { return "<object class='file'>" + mesh + "</object>"; };
    std::string const sphere = "<object class='sphere'><materialId>0</materialId></object>";
    auto const grain = [](int const x, int const y) { return 60 + 90 * x + 40 * y; };
    write("square.obj", stripMesh(1));
    Testing::writeBytes(mFolder.file("wood.tga"), Testing::greyTga(2, 2, grain));
    write("a.scn", sceneOf(PERSPECTIVE, group(meshFile("square.obj"), textured("wood.tga"))));
    exportTo("a.scn", "shared/a");
    std::filesystem::create_directory(mFolder.path() / "linked");
    std::filesystem::create_directory_symlink("../shared/geometry", mFolder.path() / "linked" / "geometry");
    std::filesystem::create_directory_symlink("../shared/assets", mFolder.path() / "linked" / "assets");
    std::string const mesh = "shared/geometry/a/geomGroup0.tgeo";
    std::string const texture = "shared/assets/a/wood.tga";
    write("mesh.scn", sceneOf(PERSPECTIVE, group(meshFile(mesh), NATIVE)));
    write("texture.scn", sceneOf(PERSPECTIVE, group(sphere, textured(texture))));
    write("linked-mesh.scn", sceneOf(PERSPECTIVE, group(meshFile("linked/geometry/a/geomGroup0.tgeo"), NATIVE)));
    struct Case {
        char const* scene;
        char const* path;
        std::string replaced;
    };
    Case const cases[] = {
        {"mesh.scn", "shared/a", "'" + mesh + "'"},
        {"texture.scn", "shared/a", "'" + texture + "'"},
        {"mesh.scn", "linked/a", "'linked/geometry/a/geomGroup0.tgeo' (read as '" + mesh + "')"},
        {"texture.scn", "linked/a", "'linked/assets/a/wood.tga' (read as '" + texture + "')"},
        {"linked-mesh.scn", "shared/a", "'" + mesh + "' (read as 'linked/geometry/a/geomGroup0.tgeo')"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(std::string(test.scene) + " to " + test.path);
        write("export.conf", "string system.sceneExportPath = " + std::string(test.path) + "\n");
        std::map<std::string, std::string> const before = treeOf(mFolder.path());
        ProgramResult const result =
            run(TESSRA_STANDALONE_PROGRAM, {test.scene, "-silent", "-c", "render.conf", "-c", "export.conf"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: The scene cannot be exported to '" + std::string(test.path) +
                                            ".scn': the export would replace " + test.replaced +
                                            ", which the scene was read from"),
                  std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardOutput.find("Exporting scene"), std::string::npos) << result.standardOutput;
        EXPECT_TRUE(treeOf(mFolder.path()) == before);
    }

    write("sliver.obj", "v -1 0 -1\nv 0.2 0 -1\nv -1 0 0.2\nvn 0 -1 0\nusemtl 0\nf 1//1 2//1 3//1\n");
    Testing::writeBytes(mFolder.file("stone.tga"),
                        Testing::greyTga(2, 2, [](int const x, int const y) { return 200 - 70 * x - 50 * y; }));
    write("other.scn",
          sceneOf(PERSPECTIVE, group(meshFile("sliver.obj"), NATIVE) +
                                   group(sphere, textured("stone.tga"), "0.4 0 0 0.6 0 0.4 0 0 0 0 0.4 0.5")));
    std::string const earlierMesh = read(mesh);
    exportTo("other.scn", "shared/a");
    EXPECT_NE(read(mesh), earlierMesh);
    render("other.scn", "original.exr");
    render("shared/a.scn", "exported.exr");
    expectSameImages("original", "exported");
}

// An export one of whose files cannot be put in place fails before any file is renamed: every target
// keeps its bytes, nothing is added and no temporary file stays.
TEST_F(SceneExportRoundTripTest, AnExportWhoseFilesCannotAllBePlacedChangesNothing) {
    write("mesh.obj", stripMesh(2));
    write("mesh.scn",
          sceneOf(PERSPECTIVE, "<geometryGroup><object class='file'>mesh.obj</object><instance>"
                               "<transform>" +
                                   std::string(IDENTITY) + "</transform>" + NATIVE + "</instance></geometryGroup>"));
    // A name that leaves room for ".conf", ".scn" and ".mtl" but not for "-maps.mtl".
    std::string const longName = std::string(247, 'n');
    struct Case {
        char const* name;
        std::string path;
        std::function<void(std::filesystem::path const&)> prepare;
        std::string error;
    };
    auto const folderInPlaceOf = [](std::string const& file) {
        return [file](std::filesystem::path const& folder) {
            std::filesystem::remove(folder / file);
            std::filesystem::create_directories(folder / file / "inside");
        };
    };
    Case const cases[] = {
        {"a name too long for one file", "long/" + longName,
         [&](std::filesystem::path const& folder) {
             for (char const* const suffix : {".conf", ".scn", ".mtl"}) {
                 Testing::writeFile(folder / (longName + suffix), std::string("previous ") + suffix);
             }
         },
         "'long/" + longName + "-maps.mtl': File name too long"},
        {"a folder in the material library's place", "library/scene", folderInPlaceOf("scene.mtl"),
         "'library/scene.mtl': Is a directory"},
        {"a folder in a geometry file's place", "groups/scene", folderInPlaceOf("geometry/scene/geomGroup0.tgeo"),
         "'groups/geometry/scene/geomGroup0.tgeo': Is a directory"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::path const folder = mFolder.path() / std::filesystem::path(test.path).parent_path();
        std::filesystem::create_directories(folder);
        if (test.path.rfind("long/", 0) != 0) {
            exportTo("mesh.scn", test.path);
        }
        test.prepare(folder);
        std::map<std::string, std::string> const before = treeOf(folder);
        write("export.conf", "string system.sceneExportPath = " + test.path + "\n");
        ProgramResult const result =
            run(TESSRA_STANDALONE_PROGRAM, {"mesh.scn", "-silent", "-c", "render.conf", "-c", "export.conf"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: Cannot open/read/write file " + test.error), std::string::npos)
            << result.standardError;
        EXPECT_TRUE(treeOf(folder) == before);
        EXPECT_EQ(temporariesBelow(mFolder.path()), std::vector<std::string>{});
    }
}

// The scene of the refused exports: a sphere in "scene.scn", rendered into "image.exr" unless it
// is exported.
class RefusedExportTest : public SceneExportRoundTripTest {
protected:
    void SetUp() override {
        SceneExportRoundTripTest::SetUp();
        write("scene.scn", sceneOf(PERSPECTIVE, sphereGroup()));
    }

    // The export to `path` under the run `prefix` fails naming `error`, and the folder stays as it was.
    void expectRefused(std::string const& path, std::string const& error, Testing::RunPrefix const& prefix) {
        SCOPED_TRACE(path);
        write("export.conf", "string system.sceneExportPath = " + path + "\n");
        std::map<std::string, std::string> const before = treeOf(mFolder.path());
        std::vector<std::string> const command = prefix.around(
            TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-c", "export.conf", "-o", "image.exr"});
        ProgramResult const result =
            runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                       mFolder.path().string(), {"DISPLAY="});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("ERROR: " + error + "\n"), std::string::npos) << result.standardError;
        EXPECT_EQ(treeOf(mFolder.path()), before);
    }

    // Folders of an earlier export of "scene" into `folder`.
    void makeExportFolders(std::string const& folder) const {
        std::filesystem::create_directories(mFolder.path() / folder / "assets" / "scene");
        std::filesystem::create_directories(mFolder.path() / folder / "geometry" / "scene");
    }
};

// An export that cannot make its folders or write its scene file fails with the cause, and what
// was there stays: a file where a folder must be, a link to a missing folder.
TEST_F(RefusedExportTest, AnExportThatCannotBeWrittenFailsWithTheCause) {
    write("blocker", "a file where the export wants a folder");
    std::filesystem::create_symlink("nowhere/scene.scn", mFolder.path() / "dangling.scn");
    expectRefused("blocker/out/scene", "Could not create the export folder 'blocker/out/assets/scene/': Not a directory",
                  Testing::RunPrefix());
    expectRefused("dangling.scn", "Cannot open/read/write file 'dangling.scn': No such file or directory",
                  Testing::RunPrefix());
}

// An export into a folder that takes no files fails with the cause. Root, whose capabilities
// override the folder's mode, runs the program without them.
TEST_F(RefusedExportTest, AnExportIntoAFolderThatTakesNoFilesFailsWithTheCause) {
    Testing::RunPrefix const& bound = Testing::permissionBoundRun();
    if (!bound.available()) {
        GTEST_SKIP() << bound.unavailable;
    }
    makeExportFolders("locked");
    ::chmod(mFolder.file("locked").c_str(), 0555);
    expectRefused("locked/scene", "Cannot open/read/write file 'locked/scene.conf': Permission denied", bound);
    ::chmod(mFolder.file("locked").c_str(), 0755);
}

// An export onto a read-only file system fails with the cause: the folder is mounted read-only in a
// mount namespace of the program's own.
TEST_F(RefusedExportTest, AnExportOntoAReadOnlyFileSystemFailsWithTheCause) {
    Testing::RunPrefix const& mounting = Testing::ownMountNamespaceRun();
    if (!mounting.available()) {
        GTEST_SKIP() << mounting.unavailable;
    }
    makeExportFolders("readonly");
    Testing::RunPrefix readOnly = mounting;
    readOnly.command.insert(
        readOnly.command.end(),
        {"sh", "-c", "mount --bind readonly readonly && mount -o remount,bind,ro readonly && exec \"$@\"", "sh"});
    expectRefused("readonly/scene", "Cannot open/read/write file 'readonly/scene.conf': Read-only file system",
                  readOnly);
}

// An export held at its small geometry group: "two.scn" is exported as OBJ text into "held/scene"
// over the previous, complete export of the same scene, the large group's file there being a pipe
// that the test holds open without reading (written directly, it has no temporary file). The test
// hook of temporary files stops the program as soon as the small group's temporary file is there,
// by when the four top files are temporaries beside their targets too.
class HeldExport {
public:
    explicit HeldExport(std::filesystem::path const& folder) : mFolder(folder) {
        writeScene();
        std::filesystem::remove_all(folder / "held");
        ProgramResult const complete = runExport();
        EXPECT_EQ(complete.exitCode, 0) << complete.standardError;
        completeExport = treeOf(folder / "held");
        std::filesystem::path const pipe = folder / "held" / "geometry" / "scene" / "geomGroup1.obj";
        std::filesystem::remove(pipe);
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        before = treeOf(folder / "held");
        mReader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        mProgram = startHeldRun();
    }
    ~HeldExport() { release(); }
    HeldExport(HeldExport const&) = delete;
    HeldExport& operator=(HeldExport const&) = delete;

    // Waits until the export stops at the small group's temporary file; false when it ends instead.
    bool waitUntilHeld() const { return mProgram->waitForStop(); }

    StartedProgram& program() { return *mProgram; }

    // An export of the same scene into the same folder that the test hook stops at the small
    // group's temporary file.
    std::unique_ptr<StartedProgram> startHeldRun() const {
        return std::make_unique<StartedProgram>(TESSRA_STANDALONE_PROGRAM, arguments(), mFolder.string(),
                                                std::vector<std::string>{"DISPLAY=", HELD_AT});
    }

    // Closes the pipe's reader and puts the pipe away, so that a later export writes a file there.
    void release() {
        if (mReader >= 0) {
            ::close(mReader);
            mReader = -1;
            std::filesystem::remove(mFolder / "held" / "geometry" / "scene" / "geomGroup1.obj");
        }
    }

    ProgramResult runExport() const {
        return runProgram(TESSRA_STANDALONE_PROGRAM, arguments(), mFolder.string(), {"DISPLAY="});
    }

    // The five temporary files in the two staging folders of the process: the top one and the
    // geometry folder.
    static constexpr std::size_t HELD_TEMPORARIES = 7;
    // The tree of the complete export, and of the folder when the held export started.
    std::map<std::string, std::string> completeExport;
    std::map<std::string, std::string> before;

private:
    static constexpr char const* HELD_AT = "TESSRA_TEST_STOP_AT_TEMPORARY=geomGroup0.obj";

    // A small group, and a large one whose OBJ text is far more than a pipe holds.
    void writeScene() const {
        Testing::writeFile(mFolder / "small.obj", stripMesh(1));
        Testing::writeFile(mFolder / "large.obj", stripMesh(20000));
        auto const group = [](std::string const& mesh) {
            return "<geometryGroup><object class='file'>" + mesh + ".obj</object><instance><transform>" +
                   std::string(IDENTITY) + "</transform>" + NATIVE + "</instance></geometryGroup>";
        };
        Testing::writeFile(mFolder / "two.scn", sceneOf(PERSPECTIVE, group("small") + group("large")));
        Testing::writeFile(mFolder / "held.conf",
                           "string system.sceneExportPath = held/scene\nbool system.exportTgeo = false\n");
    }

    std::vector<std::string> arguments() const {
        return {"two.scn", "-silent", "-c", "render.conf", "-c", "held.conf"};
    }

    std::filesystem::path mFolder;
    int mReader = -1;
    std::unique_ptr<StartedProgram> mProgram;
};

// SIGTERM, SIGINT or SIGHUP in the middle of an export ends the run by its signal, removes every
// temporary file and leaves the previous export as it was.
TEST_F(SceneExportRoundTripTest, AnInterruptedExportLeavesNoTemporaries) {
    for (int const signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        HeldExport held(mFolder.path());
        ASSERT_TRUE(held.waitUntilHeld());
        ASSERT_EQ(temporariesBelow(mFolder.path()).size(), HeldExport::HELD_TEMPORARIES);
        held.program().signalEveryThread(signal);
        held.program().resume();
        ProgramResult const result = held.program().wait();
        EXPECT_EQ(result.signal, signal) << result.standardError;
        EXPECT_EQ(temporariesBelow(mFolder.path()), std::vector<std::string>{});
        EXPECT_TRUE(treeOf(mFolder.path() / "held") == held.before);
    }
}

// What a killed export left is removed by the next export into the same folders, while the
// temporary files of a live export there stay, and files that merely look alike are never touched.
TEST_F(SceneExportRoundTripTest, WhatAKilledExportLeftIsRemovedByTheNextExport) {
    HeldExport held(mFolder.path());
    ASSERT_TRUE(held.waitUntilHeld());
    held.program().signal(SIGKILL);
    EXPECT_EQ(held.program().wait().signal, SIGKILL);
    std::vector<std::string> const left = temporariesBelow(mFolder.path() / "held");
    ASSERT_EQ(left.size(), HeldExport::HELD_TEMPORARIES);
    held.release();
    std::map<std::string, std::string> const lookalikes = {{"scene.scn.tmp", "the user's"},
                                                           {"scene.tessra-old.tmp", "the user's too"},
                                                           {"geometry/scene/notes.tessra-1-2.txt", "and this"}};
    for (auto const& [name, bytes] : lookalikes) {
        Testing::writeFile(mFolder.path() / "held" / name, bytes);
    }

    // A live export, held beside what the killed one left.
    std::unique_ptr<StartedProgram> const live = held.startHeldRun();
    ASSERT_TRUE(live->waitForStop());
    std::vector<std::string> liveTemporaries;
    for (std::string const& name : temporariesBelow(mFolder.path() / "held")) {
        if (std::find(left.begin(), left.end(), name) == left.end()) {
            liveTemporaries.push_back(name);
        }
    }
    EXPECT_GE(liveTemporaries.size(), HeldExport::HELD_TEMPORARIES);

    ProgramResult const next = held.runExport();
    EXPECT_EQ(next.exitCode, 0) << next.standardError;
    EXPECT_EQ(temporariesBelow(mFolder.path() / "held"), liveTemporaries);

    live->signal(SIGTERM);
    live->resume();
    EXPECT_EQ(live->wait().signal, SIGTERM);
    std::map<std::string, std::string> expected = held.completeExport;
    for (auto const& [name, bytes] : lookalikes) {
        expected[name] = bytes;
    }
    EXPECT_TRUE(treeOf(mFolder.path() / "held") == expected);
}

} // namespace
} // namespace Tessra
