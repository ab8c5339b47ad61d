/*
 * Parses camera elements as scene text and checks the CameraData they leave in the scene, or the
 * error text when they are refused. A test seeds run.scene.camera if it needs old values, calls
 * parseCamera() on its SceneRun and reads the same camera back. The tests go from perspective
 * placement and its failures through derived axes, animated samples and the other camera classes
 * to depth of field. The last two leave the scene parser out and call the number reading and
 * aspect ratio functions directly.
 */
#include "renderer/cameras/CameraData.h"
#include "standalone/parsers/CameraValues.h"
#include "tests/standalone/parsers/SceneRun.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace Tessra {
namespace {

// GoogleTest takes ownership of these environments, sets them up in the order of registration and
// tears them down in reverse. The library is therefore started before the settings registry, and
// swapping the two lines would change that.
static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Testing::SceneRun;

// Parses a scene holding only the camera; "" on success.
std::string parseCamera(SceneRun& run, std::string const& camera) {
    return run.parseScene(camera);
}

void expectPos(Pos const& actual, float const x, float const y, float const z) {
    EXPECT_NEAR(actual.x, x, 1e-5f);
    EXPECT_NEAR(actual.y, y, 1e-5f);
    EXPECT_NEAR(actual.z, z, 1e-5f);
}

TEST(CameraNodeTest, TransformPlacesTheEyeAndTheFieldOfViewIsConvertedToRadians) {
    SceneRun run;
    // The transform is three rows of four numbers, and the thirteenth number, 13, is ignored. It
    // maps world to camera space, so the eye is the point it sends to zero: z - 5 = 0 gives 0 0 5.
    // The origin, target and roll written beside it are readable but lose to the transform.
    ASSERT_EQ("", parseCamera(run, "<camera class='Perspective'><fov>90</fov>"
                                   "<tm>1 0 0 0 0 1 0 0 0 0 1 -5 13</tm>"
                                   "<origin>9 9 9</origin><target>1 1 1</target><roll>0 0 1</roll></camera>"));
    CameraData const& camera = run.scene.camera;
    EXPECT_EQ(CameraType::Perspective, camera.type);
    expectPos(camera.origin.staticValue(), 0.f, 0.f, 5.f);
    expectPos(camera.target.staticValue(), 0.f, 0.f, 0.f);
    EXPECT_NEAR(camera.xVect.staticValue().x, 1.f, 1e-5f);
    EXPECT_NEAR(camera.yVect.staticValue().y, 1.f, 1e-5f);
    // 90 * pi / 180, compared exactly, so the conversion must round to this very float.
    EXPECT_EQ(1.5707964f, camera.fov.staticValue());
    // A successful parse sets this even for a perspective camera. The failure test below relies on
    // the flag being false until then.
    EXPECT_TRUE(camera.orthoInfinite);
    // No image size is set on this run, so the ratio comes from its default of 640 by 480.
    EXPECT_FLOAT_EQ(640.f / 480.f, camera.originalAspectRatio);
    EXPECT_FALSE(camera.dofEnabled);
}

struct FailureRow {
    char const* camera;
    // A part of the expected error, found by substring search, so a row can leave out the tail of
    // a long text.
    char const* message;
};

// Every placement problem names its own fault, and the scene's camera stays as it was.
TEST(CameraNodeTest, BadPlacementsFailWithTheirMessages) {
    // Samples are checked one by one: with origins 1 0 0 and 0 0 0 and the target 0 0 1, the
    // second view direction is 0 0 1, parallel to the roll, and the camera is refused although its
    // first sample would do. A roll of 0 -3 0 against a view along 0 1 0 shows that opposite
    // directions count as parallel. The limits 0 and 180 are themselves refused as fields of view.
    // 2147483648 blades is one more than a 32-bit int holds.
    FailureRow const rows[] = {
        {"<camera><fov>40</fov></camera>", "Required attribute 'class' not found"},
        {"<camera class='pinhole'/>", "Invalid Camera type 'pinhole'"},
        {"<camera class='perspective'><tm>1 0 0 0 0 1 0 0 0 0 1</tm></camera>", "Invalid camera TM definition"},
        {"<camera class='perspective'><tm><animatedTm samples='1'><sample>1 0 0 0 0 1 0 0 0 0 1 0</sample>"
         "</animatedTm><x/></tm></camera>",
         "Invalid camera TM definition"},
        // A transform or up direction the camera is made from has no value of 0 samples.
        {"<camera class='perspective'><tm><animatedTm samples='0'/></tm></camera>",
         "Invalid camera tm definition: 'animatedTm' with samples='0' gives no value"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll><animatedXyz samples='0'/>"
         "</roll></camera>",
         "Invalid camera roll definition: 'animatedXyz' with samples='0' gives no value"},
        // A field of 0 samples keeps its static value: here the origin the target is written at.
        {"<camera class='perspective'><origin><animatedXyz samples='0'/></origin><target>0 0 0</target>"
         "<roll>0 0 1</roll></camera>",
         "Invalid camera target: it equals the origin '0 0 0'"},
        {"<camera class='perspective'><target>0 1 0</target><roll>0 0 1</roll></camera>",
         "Invalid/missing camera target or roll definition"},
        {"<camera class='perspective'><origin>0 0</origin><target>0 1 0</target><roll>0 0 1</roll></camera>",
         "Invalid/missing camera target or roll definition"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target></camera>",
         "Invalid/missing camera xVect/yVect definition"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll>0 z 1</roll></camera>",
         "Invalid camera roll definition"},
        {"<camera class='perspective'><origin>0 0 0</origin><target><animatedXyz samples='3'>"
         "<sample>0 1 0</sample><sample>0 2 0</sample></animatedXyz></target><roll>0 0 1</roll></camera>",
         "Invalid/missing camera target or roll definition"},
        // An animated target or up must have the origin's samples.
        {"<camera class='perspective'><origin><animatedXyz samples='2'><sample>0 0 0</sample><sample>1 0 0</sample>"
         "</animatedXyz></origin><target><animatedXyz samples='3'><sample>0 1 0</sample><sample>0 2 0</sample>"
         "<sample>0 3 0</sample></animatedXyz></target><roll>0 0 1</roll></camera>",
         "Invalid/missing camera target or roll definition"},
        {"<camera class='perspective'><origin><animatedXyz samples='2'><sample>0 0 0</sample><sample>1 0 0</sample>"
         "</animatedXyz></origin><target>0 1 0</target><roll><animatedXyz samples='3'><sample>0 0 1</sample>"
         "<sample>0 0 1</sample><sample>0 0 1</sample></animatedXyz></roll></camera>",
         "Invalid/missing camera target or roll definition"},
        // Placements that give no image frame: refused here instead of failing inside the renderer.
        {"<camera class='perspective'><fov>0</fov><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "</camera>",
         "Invalid camera field of view"},
        {"<camera class='perspective'><fov>180</fov><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "</camera>",
         "Invalid camera field of view"},
        {"<camera class='perspective'><fov>-5</fov><tm>1 0 0 0 0 1 0 0 0 0 1 0</tm></camera>",
         "Invalid camera field of view"},
        {"<camera class='perspective'><origin>1 2 3</origin><target>1 2 3</target><roll>0 0 1</roll></camera>",
         "Invalid camera target: it equals the origin"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 0</roll></camera>",
         "Invalid camera roll definition: zero or parallel"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll>0 -3 0</roll></camera>",
         "Invalid camera roll definition: zero or parallel"},
        {"<camera class='perspective'><origin><animatedXyz samples='2'><sample>1 0 0</sample><sample>0 0 0</sample>"
         "</animatedXyz></origin><target>0 0 1</target><roll>0 0 1</roll></camera>",
         "Invalid camera roll definition: zero or parallel"},
        // Values from which no finite ray follows, named in the message.
        {"<camera class='perspective'><origin>1e30 0 0</origin><target>0 1 0</target><roll>0 0 1</roll></camera>",
         "Invalid camera origin '1e+30 0 0'"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><xVect>0 0 0</xVect>"
         "<yVect>0 0 1</yVect></camera>",
         "Invalid camera xVect/yVect definition: zero, not finite or parallel (xVect '0 0 0', yVect '0 0 1')"},
        {"<camera class='perspective'><filmWidth>0</filmWidth><origin>0 0 0</origin><target>0 1 0</target>"
         "<roll>0 0 1</roll></camera>",
         "Invalid camera filmWidth '0'"},
        {"<camera class='cylindrical'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "<height>-1</height></camera>",
         "Invalid camera height '-1'"},
        {"<camera class='ortho'><width>5</width><origin>0 0 0</origin><target>0 1 0</target><roll>0 1 0</roll>"
         "</camera>",
         "Invalid camera roll definition: zero or parallel"},
        {"<camera class='ortho'><width>5</width><tm>1 0 0 0 0 1 0 0 0 0 1 2e30</tm></camera>",
         "Invalid camera TM definition: it gives no usable camera frame (Invalid camera origin '"},
        {"<camera class='ortho'><width>5</width><target>0 1 0</target><roll>0 0 1</roll></camera>",
         "Invalid/missing camera origin definition"},
        {"<camera class='ortho'><width>5</width><origin>0 0 0</origin><roll>0 0 1</roll></camera>",
         "Invalid/missing camera target definition"},
        {"<camera class='ortho'><width>5</width><origin>0 0 0</origin><target>0 1 0</target></camera>",
         "Invalid/missing camera roll definition"},
        {"<camera class='ortho'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll></camera>",
         "Missing mandatory child element(s) 'width'"},
        {"<camera class='ortho'><fov>40</fov><width>5</width><tm>1 0 0 0 0 1 0 0 0 0 1 0</tm></camera>", "'fov'"},
        {"<camera class='spherical'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "<region><startX>0</startX><startY>0</startY><endX>1</endX></region></camera>",
         "'endY'"},
        // Values of the whole camera, refused after the placement was read.
        {"<camera class='spherical'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "<minT>-0.5</minT></camera>",
         "Invalid camera minT '-0.5'"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "<region><startX>0</startX><startY>1</startY><endX>1</endX><endY>0</endY></region></camera>",
         "Invalid camera region from '0 1' to '1 0'"},
        {"<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "<bokehPolygonal><blades>2147483648</blades><rotation>0</rotation></bokehPolygonal></camera>",
         "Invalid camera blades '2147483648': an aperture polygon needs a whole number of blades from 3 to "
         "2147483647"},
        {"<camera class='ortho'><width>-5</width><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "</camera>",
         "Invalid camera width '-5': must be a finite number from 0 to"},
    };
    for (FailureRow const& row : rows) {
        SceneRun run;
        // A value that no row writes. If a failing parse stored its own field of view before the
        // fault was found, the check below would no longer read 0.25.
        run.scene.camera.fov.setStatic(0.25f);
        std::string const message = parseCamera(run, row.camera);
        EXPECT_NE(std::string::npos, message.find(row.message)) << row.camera << "\n" << message;
        EXPECT_NE(std::string::npos, message.find("scene.scn")) << message;
        EXPECT_EQ(0.25f, run.scene.camera.fov.staticValue()) << row.camera;
        // A successful parse turns this flag on, so false shows that the camera was not committed.
        EXPECT_FALSE(run.scene.camera.orthoInfinite) << row.camera;
    }
}

TEST(CameraNodeTest, EyeTargetAndUpDeriveTheImageAxes) {
    SceneRun run;
    run.scene.camera.fov.setStatic(0.5f);
    run.scene.camera.fstop = 2.8f;
    run.scene.camera.minT = 0.5f;
    // An xVect without a yVect is no pair of image axes, so the roll decides. The contradicting 0
    // 1 0 would show up in the x axis if it were used.
    ASSERT_EQ("", parseCamera(run, "<camera class='perspective'><origin>30 -30 0</origin><target>30 0 0</target>"
                                   "<roll>0 0 1</roll><xVect>0 1 0</xVect></camera>"));
    CameraData const& camera = run.scene.camera;
    // The view direction is target - origin = 0 30 0, along y. Crossed with the up direction 0 0 1
    // it gives the x axis 1 0 0, and x crossed with the view gives the y axis 0 0 1.
    EXPECT_NEAR(camera.xVect.staticValue().x, 1.f, 1e-5f);
    EXPECT_NEAR(camera.yVect.staticValue().z, 1.f, 1e-5f);
    // Without "fov" the field of view stays; fields the element does not mention keep their values.
    EXPECT_EQ(0.5f, camera.fov.staticValue());
    EXPECT_EQ(2.8f, camera.fstop);
    EXPECT_EQ(0.5f, camera.minT);
    // The default focus distance: the larger of 10 and the mean absolute coordinate of the eye.
    EXPECT_FLOAT_EQ(20.f, camera.focalDist.staticValue());
}

TEST(CameraNodeTest, ImageAxesAreStoredAsWritten) {
    SceneRun run;
    ASSERT_EQ("", parseCamera(run, "<camera class='perspective'><fov>60</fov><width>3</width><origin>3 0 0</origin>"
                                   "<target>3 1 0</target><xVect>2 0 0</xVect><yVect>0 0 3</yVect></camera>"));
    CameraData const& camera = run.scene.camera;
    // Lengths 2 and 3 come back unscaled: a written pair of axes is not normalised, unlike the
    // unit axes derived from a roll. Code that uses the axes can't assume unit length.
    EXPECT_EQ(2.f, camera.xVect.staticValue().x);
    EXPECT_EQ(3.f, camera.yVect.staticValue().z);
    EXPECT_FLOAT_EQ(60.f * 0.01745329238474369f, camera.fov.staticValue());
    // The eye 3 0 0 has a mean absolute coordinate of 1, so the lower bound of 10 applies.
    EXPECT_FLOAT_EQ(10.f, camera.focalDist.staticValue());
}

TEST(CameraNodeTest, AnimatedPlacementsSpreadTheFieldOfViewAndFocusOverTheirSamples) {
    SceneRun run;
    // A static target and roll may stand beside an animated origin. The upper case SAMPLE shows
    // that element names are matched without regard to case.
    ASSERT_EQ("", parseCamera(run, "<camera class='perspective'><fov>90</fov><origin><animatedXyz samples='3'>"
                                   "<sample>0 0 0</sample><SAMPLE>30 30 30</SAMPLE><sample>60 60 60</sample>"
                                   "</animatedXyz></origin><target>0 100 0</target><roll>0 0 1</roll></camera>"));
    CameraData const& camera = run.scene.camera;
    ASSERT_EQ(3, camera.origin.sampleCount());
    expectPos(camera.origin.sample(1), 30.f, 30.f, 30.f);
    ASSERT_EQ(3, camera.fov.sampleCount());
    EXPECT_EQ(1.5707964f, camera.fov.sample(2));
    ASSERT_EQ(3, camera.focalDist.sampleCount());
    // The focus distance does not follow each eye. The mean over the three eyes is (0 + 30 + 60) /
    // 3 = 30, while the first eye alone would give 10.
    EXPECT_FLOAT_EQ(30.f, camera.focalDist.sample(0));

    // One sample is a static value.
    SceneRun single;
    ASSERT_EQ("", parseCamera(single, "<camera class='perspective'><origin><animatedXyz samples='1'>"
                                      "<sample>1 2 3</sample></animatedXyz></origin><target>0 100 0</target>"
                                      "<roll>0 0 1</roll></camera>"));
    EXPECT_TRUE(single.scene.camera.origin.isStatic());
    expectPos(single.scene.camera.origin.staticValue(), 1.f, 2.f, 3.f);
}

// Every placement field of the scene's camera with two samples besides its static value.
void animateEveryField(CameraData& camera) {
    // Gives a field two samples equal to its static value. The list is resized first, because
    // sample(0) and sample(1) need their slots. The count of 2 lets a later drop to 0 be seen.
    auto const animate = [](auto& field) {
        field.samples().resize(2, false);
        field.sample(0) = field.staticValue();
        field.sample(1) = field.staticValue();
    };
    // Set before animate() runs, because it copies the static value into the samples. The eye and
    // the target differ, so a row that keeps one of them still has a view direction.
    camera.origin.setStatic(Pos(0.f, -5.f, 0.f));
    camera.target.setStatic(Pos(0.f, 0.f, 0.f));
    animate(camera.origin);
    animate(camera.target);
    animate(camera.xVect);
    animate(camera.yVect);
    animate(camera.orthoRoll);
    animate(camera.sphericalRoll);
    animate(camera.cylindricalRoll);
}

// A list of 0 samples for a field of the camera drops the field's samples and keeps its static
// value, what the scene's camera held, whichever class reads it.
TEST(CameraNodeTest, AFieldOfNoSamplesKeepsItsStaticValue) {
    std::string const none = "<animatedXyz samples='0'/>";
    std::string const place = "<origin>0 -5 0</origin><target>0 0 0</target>";
    // The field given no samples: its sample count and static value after the parse.
    using Field = std::function<std::pair<int, Dir>(CameraData const&)>;
    // Builds the reader for one member. The members need not share a type, so the generic lambda
    // takes the pointer to member and the value is turned into a Dir, which lets one table hold
    // points and directions.
    auto const field = [](auto CameraData::*const member) -> Field {
        return [member](CameraData const& camera) {
            auto const& value = (camera.*member).staticValue();
            return std::make_pair((camera.*member).sampleCount(), Dir(value.x, value.y, value.z));
        };
    };
    struct Row {
        std::string camera;
        Field field;
        // The static value the field must still hold. For xVect and the rolls it is what a new
        // scene's camera starts with, since animateEveryField() does not set those.
        Dir kept;
    };
    // The texts leave out the closing camera tag, which the loop adds. A kept value also has to
    // work as part of the placement: the first row pairs the held eye 0 -5 0 with the target 0 9
    // 0.
    Row const rows[] = {
        {"<camera class='perspective'><origin>" + none + "</origin><target>0 9 0</target><roll>0 0 1</roll>",
         field(&CameraData::origin), Dir(0.f, -5.f, 0.f)},
        {"<camera class='perspective'><origin>0 -5 0</origin><target>" + none + "</target><roll>0 0 1</roll>",
         field(&CameraData::target), Dir(0.f, 0.f, 0.f)},
        {"<camera class='perspective'>" + place + "<xVect>" + none + "</xVect><yVect>0 0 1</yVect>",
         field(&CameraData::xVect), Dir(1.f, 0.f, 0.f)},
        {"<camera class='ortho'><width>5</width>" + place + "<roll>" + none + "</roll>", field(&CameraData::orthoRoll),
         Dir(0.f, 0.f, 1.f)},
        {"<camera class='spherical'><origin>" + none + "</origin><target>0 0 0</target><roll>0 0 1</roll>",
         field(&CameraData::origin), Dir(0.f, -5.f, 0.f)},
        {"<camera class='cylindrical'><height>2</height>" + place + "<roll>" + none + "</roll>",
         field(&CameraData::cylindricalRoll), Dir(0.f, 0.f, 1.f)},
    };
    for (Row const& row : rows) {
        SceneRun run;
        // Has to come before the parse, so that the tested field has two samples to drop.
        animateEveryField(run.scene.camera);
        ASSERT_EQ("", parseCamera(run, row.camera + "</camera>")) << row.camera;
        auto const [samples, value] = row.field(run.scene.camera);
        EXPECT_EQ(samples, 0) << row.camera;
        expectPos(toPos(value), row.kept.x, row.kept.y, row.kept.z);
    }
}

TEST(CameraNodeTest, OrthoSphericalAndCylindricalCameras) {
    SceneRun ortho;
    ASSERT_EQ("", parseCamera(ortho, "<camera class='ORTHO'><width>7</width><origin>0 0 0</origin>"
                                     "<target>0 1 0</target><roll>1 0 0</roll><maxT>50</maxT></camera>"));
    EXPECT_EQ(CameraType::Orthographic, ortho.scene.camera.type);
    // An ortho camera must have a width, which here is stored as written, as is its roll.
    EXPECT_EQ(7.f, ortho.scene.camera.width.staticValue());
    EXPECT_EQ(1.f, ortho.scene.camera.orthoRoll.staticValue().x);
    EXPECT_EQ(50.f, ortho.scene.camera.maxT);

    // Spherical and cylindrical cameras pass over an unreadable placement and keep the old value.
    SceneRun spherical;
    ASSERT_EQ("", parseCamera(spherical, "<camera class='spherical'><origin>1 2 3</origin><target>bad</target>"
                                         "<roll><animatedXyz samples='3'><sample>0 0 1</sample></animatedXyz></roll>"
                                         "</camera>"));
    EXPECT_EQ(CameraType::Spherical, spherical.scene.camera.type);
    // The fields are read one by one: the good origin is stored although the target beside it is
    // unreadable.
    expectPos(spherical.scene.camera.origin.staticValue(), 1.f, 2.f, 3.f);
    expectPos(spherical.scene.camera.target.staticValue(), 0.f, 1.f, 0.f);
    // The list announces 3 samples and holds 1, so it is passed over. A mismatch of this kind
    // makes a perspective camera fail.
    EXPECT_TRUE(spherical.scene.camera.sphericalRoll.isStatic());

    SceneRun cylindrical;
    ASSERT_EQ("", parseCamera(cylindrical, "<camera class='cylindrical'><origin>0 0 0</origin><target>0 1 0</target>"
                                           "<roll>0 0 1</roll><height>4</height></camera>"));
    EXPECT_EQ(CameraType::Cylindrical, cylindrical.scene.camera.type);
    EXPECT_EQ(4.f, cylindrical.scene.camera.height);
}

TEST(CameraNodeTest, DepthOfFieldRegionAndBokeh) {
    SceneRun run;
    ASSERT_EQ("", parseCamera(run, "<camera class='perspective'><fstop>4</fstop><focalDist>12</focalDist>"
                                   "<bokehPolygonal><blades>5</blades><rotation>180</rotation></bokehPolygonal>"
                                   "<origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
                                   "<region><startX>0.1</startX><startY>0.2</startY><endX>0.5</endX><endY>2</endY>"
                                   "<originalAspectRatio>2.5</originalAspectRatio></region></camera>"));
    CameraData const& camera = run.scene.camera;
    // No element switches depth of field on by name; giving its values does.
    EXPECT_TRUE(camera.dofEnabled);
    EXPECT_EQ(4.f, camera.fstop);
    EXPECT_EQ(12.f, camera.focalDist.staticValue());
    EXPECT_TRUE(camera.bokehPolygonal);
    EXPECT_EQ(5, camera.blades);
    EXPECT_FLOAT_EQ(3.1415927f, camera.rotation);
    EXPECT_FLOAT_EQ(0.1f, camera.regionStart.x);
    // The end of a region may lie beyond 1: the 2 is stored without clamping.
    EXPECT_FLOAT_EQ(2.f, camera.regionEnd.y);
    // The ratio written in the region wins over the one from the image size.
    EXPECT_EQ(2.5f, camera.originalAspectRatio);
}

TEST(CameraValuesTest, PointsAndDirectionsReadThreeNumbers) {
    struct Row {
        char const* text;
        bool ok;
        float x, y, z;
    };
    // A fourth number is ignored. A failed read can still change its target: "1 2" has written x
    // and y and leaves z at 9, and in "1,2,3" reading stops at the comma, so y becomes 0 and z
    // stays 9. The empty text changes nothing. A caller that needs the old value after a failure
    // has to read into a copy.
    Row const rows[] = {
        {"1 2 3", true, 1.f, 2.f, 3.f}, {"1.5e2 -0 4", true, 150.f, -0.f, 4.f}, {"1 2 3 4", true, 1.f, 2.f, 3.f},
        {"1 2", false, 1.f, 2.f, 9.f},  {"1,2,3", false, 1.f, 0.f, 9.f},        {"", false, 9.f, 9.f, 9.f},
    };
    for (Row const& row : rows) {
        // Filled with 9, which no row's text contains, so an untouched component can be told from
        // a written one.
        Pos pos(9.f, 9.f, 9.f);
        EXPECT_EQ(row.ok, fromStr(String(row.text), pos)) << row.text;
        EXPECT_EQ(row.x, pos.x) << row.text;
        EXPECT_EQ(row.y, pos.y) << row.text;
        EXPECT_EQ(row.z, pos.z) << row.text;
        Dir dir(9.f, 9.f, 9.f);
        EXPECT_EQ(row.ok, fromStr(String(row.text), dir)) << row.text;
        EXPECT_EQ(row.z, dir.z) << row.text;
    }
}

TEST(CameraValuesTest, AspectRatioComesFromTheImageSize) {
    Testing::MapSettings settings;
    settings.setValue<SettingId::ImageWidth>(1920);
    settings.setValue<SettingId::ImageHeight>(1080);
    // Width over height: 1920 / 1080 = 16 / 9, rounded to float.
    EXPECT_EQ(1.7777778f, imageAspectRatio(settings));
}

} // namespace
} // namespace Tessra
