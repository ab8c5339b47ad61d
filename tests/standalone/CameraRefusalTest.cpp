#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Tessra {
namespace {

using Testing::ProgramResult;
using Testing::runProgram;

// The program on a scene with the camera: a sphere under a white sky, one pass of a small image.
ProgramResult renderWithCamera(Testing::TemporaryFolder const& folder, std::string const& camera) {
    std::ofstream(folder.path() / "scene.scn")
        << "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>" << camera
        << "<geometryGroup><object class='sphere'><materialId>0</materialId></object>"
           "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
           "</geometryGroup></scene>";
    std::ofstream(folder.path() / "scene.conf")
        << "int image.width = 12\nint image.height = 8\nint progressive.passLimit = 1\n";
    return runProgram(TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-o", "out.png"}, folder.path().string(),
                      {"DISPLAY="});
}

struct CameraCase {
    char const* camera;
    char const* message;
};

// Cameras that can never make a finite ray are refused by the scene parser: the run fails with the
// message that names the value, before anything renders (Embree used to abort on their rays).
TEST(CameraRefusalTest, CamerasWithoutFiniteRaysAreRefusedNamingTheValue) {
    std::string const place = "<origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>";
    CameraCase const cases[] = {
        {"<camera class='perspective'><fov>1e-30</fov>", "Invalid camera field of view '1e-30'"},
        {"<camera class='perspective'><fstop>0</fstop><focalDist>5</focalDist>", "Invalid camera fstop '0'"},
        {"<camera class='perspective'><fstop>-2</fstop><focalDist>0</focalDist>", "Invalid camera fstop '-2'"},
        {"<camera class='perspective'><fstop>4</fstop><focalDist>0</focalDist>", "Invalid camera focalDist '0'"},
        {"<camera class='perspective'><tm>0 0 0 0 0 0 0 0 0 0 0 0</tm>",
         "Invalid camera TM definition: it gives no usable camera frame"},
        {"<camera class='perspective'><tm>nan 0 0 0 0 1 0 0 0 0 1 -5</tm>",
         "Invalid camera TM definition: it gives no usable camera frame"},
        {"<camera class='spherical'><origin>1 2 3</origin><target>1 2 3</target><roll>0 0 1</roll>",
         "Invalid camera target: it equals the origin '1 2 3'"},
        {"<camera class='spherical'><origin>0 0 0</origin><target>0 0 4</target><roll>0 0 1</roll>",
         "Invalid camera roll definition: zero or parallel to the view direction (roll '0 0 1')"},
        {"<camera class='cylindrical'><height>2</height><origin>0 0 0</origin><target>0 0 0</target>"
         "<roll>0 0 1</roll>",
         "Invalid camera target: it equals the origin '0 0 0'"},
        {"<camera class='cylindrical'><height>2</height><origin>0 0 0</origin><target>0 3 0</target>"
         "<roll>0 -1 0</roll>",
         "Invalid camera roll definition: zero or parallel to the view direction (roll '0 -1 0')"},
        {"<camera class='ortho'><width>1e38</width><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>",
         "Invalid camera width '1e+38'"},
        {"<camera class='ortho'><width>5</width><tm>0 0 0 0 0 0 0 0 0 0 0 0</tm>",
         "Invalid camera TM definition: it gives no usable camera frame"},
    };
    for (CameraCase const& c : cases) {
        Testing::TemporaryFolder const folder("tessra-camera-refusal");
        std::string camera = c.camera;
        if (camera.find("<tm>") == std::string::npos && camera.find("class='perspective'") != std::string::npos) {
            camera += place;
        }
        ProgramResult const result = renderWithCamera(folder, camera + "</camera>");
        EXPECT_EQ(result.exitCode, 1) << camera << "\n" << result.standardError;
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << camera << "\n" << result.standardError;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.png")) << camera;
    }
}

// Camera values that used to abort the process in the ray tracing (a negative near limit), crash
// making the aperture (no blade polygon) or render a black image without a word (an empty region, a
// far limit not beyond the near one, an origin of no samples that keeps the target's place): each
// is refused where it is read, naming the value.
TEST(CameraRefusalTest, CameraValuesWithoutARenderableMeaningAreRefusedNamingTheValue) {
    std::string const place = "<origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>";
    std::string const perspective = "<camera class='perspective'>" + place;
    std::string const spherical = "<camera class='spherical'>" + place;
    std::string const cylindrical = "<camera class='cylindrical'><height>2</height>" + place;
    auto const region = [](char const* startX, char const* startY, char const* endX, char const* endY) {
        return std::string("<region><startX>") + startX + "</startX><startY>" + startY + "</startY><endX>" + endX +
               "</endX><endY>" + endY + "</endY></region>";
    };
    auto const bokeh = [](char const* blades) {
        return std::string("<bokehPolygonal><blades>") + blades + "</blades><rotation>0</rotation></bokehPolygonal>";
    };
    std::string const noSamples = "<animatedXyz samples='0'/>";
    struct Case {
        std::string camera;
        char const* message;
    };
    Case const cases[] = {
        {perspective + "<minT>-1</minT>", "Invalid camera minT '-1': the near limit of camera rays must be"},
        {spherical + "<minT>-1</minT>", "Invalid camera minT '-1'"},
        {cylindrical + "<minT>-1</minT>", "Invalid camera minT '-1'"},
        {perspective + "<minT>2</minT><maxT>2</maxT>",
         "Invalid camera maxT '2': the far limit of camera rays must be above the near limit '2'"},
        {spherical + "<maxT>0</maxT>", "Invalid camera maxT '0'"},
        {perspective + region("0.8", "0", "0.2", "1"), "Invalid camera region from '0.8 0' to '0.2 1'"},
        {cylindrical + region("0", "0.5", "1", "0.5"), "Invalid camera region from '0 0.5' to '1 0.5'"},
        {perspective + "<region><startX>0</startX><startY>0</startY><endX>1</endX><endY>1</endY>"
                       "<originalAspectRatio>0</originalAspectRatio></region>",
         "Invalid camera originalAspectRatio '0'"},
        {"<camera class='perspective'><origin>" + noSamples + "</origin><target>0 0 0</target><roll>0 0 1</roll>",
         "Invalid camera target: it equals the origin '0 0 0'"},
        {"<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>" + noSamples + "</roll>",
         "Invalid camera roll definition: 'animatedXyz' with samples='0' gives no value"},
        {perspective + bokeh("0"), "Invalid camera blades '0': an aperture polygon needs a whole number of blades"},
        {perspective + "<fstop>2</fstop>" + bokeh("0"), "Invalid camera blades '0'"},
        {perspective + "<fstop>2</fstop>" + bokeh("1"), "Invalid camera blades '1'"},
        {perspective + "<fstop>2</fstop>" + bokeh("2"), "Invalid camera blades '2'"},
        {perspective + "<fstop>2</fstop>" + bokeh("99999999999"), "Invalid camera blades '99999999999'"},
    };
    for (Case const& c : cases) {
        Testing::TemporaryFolder const folder("tessra-camera-refusal");
        ProgramResult const result = renderWithCamera(folder, c.camera + "</camera>");
        EXPECT_EQ(result.exitCode, 1) << c.camera << "\n" << result.standardError;
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << c.camera << "\n" << result.standardError;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.png")) << c.camera;
    }
}

// The bounds themselves are taken: no near limit, the fewest blades and a hundred million (a
// polygon that is a circle to the float's precision, rendered without a table of blades), a region
// past the frame's edge, and a target of no samples, which keeps the one the camera had.
TEST(CameraRefusalTest, CameraValuesAtTheirBoundsRender) {
    std::string const place = "<origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>";
    std::string const cameras[] = {
        "<camera class='perspective'><minT>0</minT><maxT>1e30</maxT><fstop>8</fstop><bokehPolygonal><blades>3"
        "</blades><rotation>-30</rotation></bokehPolygonal>" +
            place,
        "<camera class='perspective'><fstop>8</fstop><bokehPolygonal><blades>100000000</blades><rotation>0"
        "</rotation></bokehPolygonal><region><startX>-0.5</startX><startY>0</startY><endX>1.5</endX><endY>1</endY>"
        "</region>" +
            place,
        "<camera class='cylindrical'><height>2</height><minT>0.5</minT>" + place,
        "<camera class='spherical'><origin>0 -5 0</origin><target><animatedXyz samples='0'/></target>"
        "<roll>0 0 1</roll>",
    };
    for (std::string const& camera : cameras) {
        Testing::TemporaryFolder const folder("tessra-camera-refusal");
        ProgramResult const result = renderWithCamera(folder, camera + "</camera>");
        EXPECT_EQ(result.exitCode, 0) << camera << "\n" << result.standardError;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "out.png")) << camera;
    }
}

// A camera the parser takes but whose rays leave the range the ray tracing core can trace (a film
// so wide that the lens is larger than any scene): the rays count as misses, the render ends and
// says once how many rays it could not trace.
TEST(CameraRefusalTest, UntraceableRaysOfAnAcceptedCameraAreMissesAndWarnedOnce) {
    Testing::TemporaryFolder const folder("tessra-camera-refusal");
    ProgramResult const result =
        renderWithCamera(folder, "<camera class='perspective'><fstop>16</fstop><filmWidth>1e38</filmWidth>"
                                 "<focalDist>5</focalDist><origin>0 -5 0</origin><target>0 0 0</target>"
                                 "<roll>0 0 1</roll></camera>");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    std::string const all = result.standardOutput + result.standardError;
    std::string const warning = " rays with a non-finite or too large origin, direction or limit were not traced";
    std::size_t const at = all.find(warning);
    ASSERT_NE(at, std::string::npos) << all;
    EXPECT_EQ(all.find(warning, at + 1), std::string::npos) << all;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "out.png"));
}

} // namespace
} // namespace Tessra
