/*
 * Parses whole scenes of one camera and one or more geometry groups, then inspects the groups in
 * run.scene.geometryGroups or the error text. Each test sets the image size, adds OBJ text to the
 * run when it has a mesh to load, builds the group XML and calls parseScene(). groupsById() then
 * finds groups by id, so the tests do not rely on their order in the scene. Warnings are counted
 * in the lines of the run's logger. The tests cover group numbering, transforms, material ids,
 * object types and what remains after a failure.
 */
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "tests/standalone/parsers/SceneRun.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Tessra {
namespace {

// Registered first, so GoogleTest starts the library before the registry and tears it down last.
static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Testing::PLAIN_CAMERA;
using Testing::SceneRun;

// Three rows of four numbers; the fourth number of a row is the translation.
constexpr char const* IDENTITY = "1 0 0 0 0 1 0 0 0 0 1 0";
// One triangle. Indices in OBJ text start at 1, and 1//1 is a vertex with a normal and no texture
// coordinate. The usemtl line gives the face material id 0.
constexpr char const* TRIANGLE_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nusemtl 0\nf 1//1 2//1 3//1\n";

std::string sphereGroup(std::string const& transform = std::string("<transform>") + IDENTITY + "</transform>") {
    return "<geometryGroup><instance>" + transform +
           "<material class='native'/></instance><object class='sphere'><materialId>0</materialId></object>"
           "</geometryGroup>";
}

// The camera reads the image size.
void setImageSize(SceneRun& run) {
    run.settings.setValue<SettingId::ImageWidth>(64);
    run.settings.setValue<SettingId::ImageHeight>(48);
}

// Groups with the same id would overwrite each other here, so tests that expect several groups
// check the size of the map as well. The pointers lead into the run's scene, so use them while the
// run lives.
std::map<int, GeometryGroup*> groupsById(SceneRun& run) {
    std::map<int, GeometryGroup*> groups;
    for (GeometryGroup* const group : run.scene.geometryGroups) {
        groups[group->id] = group;
    }
    return groups;
}

TEST(GeometryGroupsTest, GroupsAreNumberedByPositionAndLoadInParallel) {
    SceneRun run;
    setImageSize(run);
    run.addFile("tri.obj", TRIANGLE_OBJ);
    std::string groups;
    for (int k = 0; k < 4; ++k) {
        groups += sphereGroup();
    }
    // This group puts its object before the instance, while sphereGroup() puts it after, so both
    // orders are read. The class FILE is matched without regard to case.
    groups += "<geometryGroup><object class='FILE'>tri.obj</object><instance><transform name='lamp'>" +
              std::string(IDENTITY) + "</transform><material class='native'/><material class='native'/></instance>"
              "</geometryGroup>";
    ASSERT_EQ(run.parseScene(std::string(PLAIN_CAMERA) + groups), "");
    std::map<int, GeometryGroup*> const byId = groupsById(run);
    ASSERT_EQ(byId.size(), 5u);
    for (int id = 0; id < 5; ++id) {
        ASSERT_EQ(byId.count(id), 1u) << id;
    }
    // The fifth group, after the spheres 0 to 3.
    GeometryGroup const& mesh = *byId.at(4);
    EXPECT_EQ(mesh.numPrimitives(), 1);
    ASSERT_EQ(mesh.instances.size(), 1);
    EXPECT_EQ(mesh.instances[0]->materialSets.size(), 2);
    // The pointer carries a small number and not an address: 1, with one named transform in the
    // scene. It must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(mesh.instances[0]->sourceNode), 1);
}

TEST(GeometryGroupsTest, TransformsStaticAndAnimated) {
    struct Case {
        std::string transform;
        // The sample count after the parse. 0 stands for a static transform and also fills the
        // rows that fail, where it is not read.
        int samples;
        bool fails;
    };
    std::string const sample = std::string("<sample>") + IDENTITY + "</sample>";
    // A static transform needs at least 12 numbers: 11 fail and a 13th is ignored. An animated one
    // needs as many sample elements as it announces, so 2 of 3 fail, and so does another element
    // in place of a sample. One sample becomes a static transform, while 0 samples fail.
    Case const cases[] = {
        {"<transform>1 0 0 0 0 1 0 0 0 0 1</transform>", 0, true},
        {"<transform>1 0 0 0 0 1 0 0 0 0 1 0 7</transform>", 0, false},
        {"<transform><animatedTm samples='3'>" + sample + sample + sample + "</animatedTm></transform>", 3, false},
        {"<transform><animatedTm samples='3'>" + sample + sample + "</animatedTm></transform>", 0, true},
        {"<transform><animatedTm samples='1'>" + sample + "</animatedTm></transform>", 0, false},
        {"<transform><animatedTm samples='0'></animatedTm></transform>", 0, true},
        {"<transform><animatedTm samples='2'>" + sample + "<other/></animatedTm></transform>", 0, true},
    };
    for (Case const& test : cases) {
        SceneRun run;
        setImageSize(run);
        std::string const error = run.parseScene(std::string(PLAIN_CAMERA) + sphereGroup(test.transform));
        if (test.fails) {
            EXPECT_NE(error.find("Incorrect TM declaration in an instance"), std::string::npos) << test.transform;
            continue;
        }
        ASSERT_EQ(error, "") << test.transform;
        GeometryGroup const& group = *groupsById(run).at(0);
        ASSERT_EQ(group.instances.size(), 1);
        EXPECT_EQ(group.instances[0]->objectToWorld.sampleCount(), test.samples) << test.transform;
    }
}

// A transform that is not finite or is singular is kept as the scene says, but the instance would
// vanish from the render without a word: each says so in a warning.
TEST(GeometryGroupsTest, InstancesThatPlaceNothingAreKeptWithAWarning) {
    struct Case {
        std::string transform;
        bool warns;
    };
    // The third row is zero, so this sample flattens space along z and has no inverse.
    std::string const singular = "<sample>1 0 0 0 0 1 0 0 0 0 0 0</sample>";
    std::string const identity = std::string("<sample>") + IDENTITY + "</sample>";
    // The fourth text is singular because its second row is twice the first and its third is zero.
    // The last has one good and one singular sample, which is enough for the warning.
    Case const cases[] = {
        {std::string("<transform>") + IDENTITY + "</transform>", false},
        {"<transform>1 0 0 0 0 1 0 0 0 0 1 nan</transform>", true},
        {"<transform>inf 0 0 0 0 1 0 0 0 0 1 0</transform>", true},
        {"<transform>1 0 0 0 2 0 0 0 0 0 0 0</transform>", true},
        {"<transform><animatedTm samples='2'>" + identity + singular + "</animatedTm></transform>", true},
    };
    for (Case const& test : cases) {
        SceneRun run;
        setImageSize(run);
        ASSERT_EQ(run.parseScene(std::string(PLAIN_CAMERA) + sphereGroup(test.transform)), "") << test.transform;
        EXPECT_EQ(groupsById(run).at(0)->instances.size(), 1) << test.transform;
        int warnings = 0;
        for (std::string const& text : run.logger.lines()) {
            warnings += text.find("transform is not finite or is singular") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(warnings, test.warns ? 1 : 0) << test.transform;
    }
}

TEST(GeometryGroupsTest, MaterialIdsBeyondTheInstanceListWarnOncePerInstance) {
    struct Case {
        int usedId;
        int listed;
        int instances;
        int warnings;
    };
    // Ids count from 0, so id 3 fits a list of 4 and id 4 is the first beyond it. The last row has
    // two instances and expects a warning for each.
    Case const cases[] = {{0, 1, 1, 0}, {3, 4, 1, 0}, {4, 4, 1, 1}, {99, 4, 2, 2}};
    for (Case const& test : cases) {
        SceneRun run;
        setImageSize(run);
        // Two faces: the highest id is the one named.
        run.addFile("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nusemtl 0\nf 1//1 2//1 3//1\nusemtl " +
                                   std::to_string(test.usedId) + "\nf 1//1 2//1 3//1\n");
        std::string materials;
        for (int k = 0; k < test.listed; ++k) {
            materials += "<material class='native'/>";
        }
        std::string instances;
        for (int k = 0; k < test.instances; ++k) {
            instances += "<instance><transform>" + std::string(IDENTITY) + "</transform>" + materials + "</instance>";
        }
        ASSERT_EQ(run.parseScene(std::string(PLAIN_CAMERA) + "<geometryGroup><object class='file'>tri.obj</object>" +
                                 instances + "</geometryGroup>"),
                  "");
        // The ids still wrap around the list.
        GeometryGroup const& group = *groupsById(run).at(0);
        ASSERT_EQ(group.instances.size(), test.instances);
        // For example 99 % 4 = 3, so id 99 gets the fourth material of the list.
        EXPECT_EQ(group.instances[0]->getMaterial(test.usedId, RayType::BASE),
                  group.instances[0]->getMaterial(test.usedId % test.listed, RayType::BASE));
        std::string const expected = "The geometry uses material id " + std::to_string(test.usedId) +
                                     " but the instance lists " + std::to_string(test.listed) +
                                     " material(s): ids wrap around the list";
        int warnings = 0;
        for (std::string const& text : run.logger.lines()) {
            warnings += text.find(expected) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(warnings, test.warnings) << test.usedId << " of " << test.listed;
        // The total has to match as well, so a warning with any other text fails the row.
        EXPECT_EQ(run.logger.count(LogMessage::Type::Warning), test.warnings) << test.usedId << " of " << test.listed;
    }
}

TEST(GeometryGroupsTest, ObjectsAndFailures) {
    struct Case {
        std::string object;
        std::string message;
    };
    // No file is added to the run, so both named files are missing. Their different messages show
    // that the extension picks the reader. An object without a class is reported with an empty
    // name.
    Case const cases[] = {
        {"<object class='cube'/>", "Invalid object type: 'cube'"},
        {"<object/>", "Invalid object type: ''"},
        {"<object class='volumeFractal'><materialId>0</materialId><type>Julia</type></object>",
         "Unknown fractal type"},
        {"<object class='file'>missing.tgeo</object>",
         "Fatal error in TGeo file: 'missing.tgeo': File does not exist/is not accessible"},
        {"<object class='file'>missing.obj</object>", "Cannot open"},
    };
    for (Case const& test : cases) {
        SceneRun run;
        setImageSize(run);
        std::string const group = "<geometryGroup><instance><transform>" + std::string(IDENTITY) +
                                  "</transform><material class='native'/></instance>" + test.object +
                                  "</geometryGroup>";
        // An unexpected success returns an empty string, in which the message is not found, so the
        // row fails then too.
        EXPECT_NE(run.parseScene(std::string(PLAIN_CAMERA) + group).find(test.message), std::string::npos)
            << test.object;
    }
}

TEST(GeometryGroupsTest, AFailingGroupFailsTheParseAfterTheOthersLoaded) {
    SceneRun run;
    setImageSize(run);
    std::string const bad = "<geometryGroup><instance><transform>" + std::string(IDENTITY) +
                            "</transform><material class='native'/></instance><object class='cube'/></geometryGroup>";
    // The bad group sits in the middle and gets id 1, so a good group comes before it and another
    // after it.
    std::string const error = run.parseScene(std::string(PLAIN_CAMERA) + sphereGroup() + bad + sphereGroup());
    EXPECT_NE(error.find("Invalid object type: 'cube'"), std::string::npos) << error;
    std::map<int, GeometryGroup*> const byId = groupsById(run);
    // The failed group stays in the scene too, so an error does not mean that the scene is empty.
    // Its contents are not checked.
    ASSERT_EQ(byId.size(), 3u);
    EXPECT_EQ(byId.at(0)->instances.size(), 1);
    EXPECT_EQ(byId.at(2)->instances.size(), 1);
}

TEST(GeometryGroupsTest, FractalDefaultsAndValues) {
    SceneRun run;
    setImageSize(run);
    // The values 3.5x, abc and an empty element are not well-formed numbers. They do not fail the
    // parse, and the object still becomes one primitive.
    std::string const group = "<geometryGroup><instance><transform>" + std::string(IDENTITY) +
                              "</transform><material class='native'/></instance><object class='volumeFractal'>"
                              "<materialId>0</materialId><type>MANDELBOX</type><mandelBox><s>3.5x</s><r>abc</r>"
                              "<f></f></mandelBox></object></geometryGroup>";
    ASSERT_EQ(run.parseScene(std::string(PLAIN_CAMERA) + group), "");
    EXPECT_EQ(groupsById(run).at(0)->numPrimitives(), 1);
}

} // namespace
} // namespace Tessra
