#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

// The render settings of every comparison: the plain path tracer, no adaptivity, a fixed seed and
// two passes at a small size, so that equal scenes give equal bytes.
constexpr char const* RENDER_CONF = "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 2\n"
                                    "int shading.primarySolver = 0\nbool adaptivity.enable = false\n"
                                    "int system.randomSeed = 1234\n";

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
        EXPECT_TRUE(filesBelow(mFolder.path() / "out") == previous);
    }
}

TEST_F(SceneExportRoundTripTest, AnExportIntoAFolderThatCannotBeMadeFailsTheRun) {
    write("scene.scn", sceneOf(PERSPECTIVE, sphereGroup()));
    write("blocker", "a file where the export wants a folder");
    write("export.conf", "string system.sceneExportPath = blocker/out/scene\n");
    ProgramResult const result =
        run(TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-c", "export.conf", "-o", "image.exr"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.standardError.find("ERROR: "), std::string::npos) << result.standardError;
    EXPECT_NE(result.standardError.find("blocker/out"), std::string::npos) << result.standardError;
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "image.exr"));
}

} // namespace
} // namespace Tessra
