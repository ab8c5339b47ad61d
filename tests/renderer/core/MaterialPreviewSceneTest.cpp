/*
 * Exercises the material preview from its settings to a rendered picture, with the geometry
 * tables, the sphere builder and the checker map also tested on their own. Tests on the shared
 * fixture start from a scene made by the core and a map of settings, let the core rebuild both for
 * the preview, then read back groups, materials, camera and settings. The geometry, sphere and
 * checker tests need no core and call their subjects directly. The last test runs a whole session,
 * in which the frame buffer is initialised before the session begins and read after it ends.
 */
#include "renderer/core/MaterialPreviewScene.h"

#include "base/thread/Scheduler.h"
#include "renderer/api/StopTexts.h"
#include "renderer/core/Core.h"
#include "renderer/core/MaterialPreviewGeometry.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/LightShader.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/VolumeShader.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/materialModel/NativeMtlData.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace Tessra {
namespace {

// Registered during static initialisation, so the environment is set up before the first test
// runs. GoogleTest owns the object; the variable exists only to give the call a place at namespace
// scope.
auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// Scene units to one preview unit. The geometry tables use 500 units for the same length, so a
// table value times 100 / 500 = 0.2 is a scene position.
constexpr float SCALE = 100.f;
// Tolerance for scene positions. Floats near 400 are about 0.00003 apart, so this leaves room for
// some thirty rounding steps and still catches a misplaced corner.
constexpr float NEAR = 1e-3f;

// Placeholders that only have to be counted: the rebuild test adds one of each and looks at how
// many are left.
class EmptyLightShader : public Abstract::LightShader {};
class EmptyVolumeShader : public Abstract::VolumeShader {};

// Fills slot 0 alone; the other slots stay as the default constructor leaves them.
IMaterialSet materialSet(Rgb const& diffuse) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(diffuse);
    IMaterialSet set;
    set.materials[0] = data.createMaterial();
    return set;
}

// A count of 0 gives an empty array, which the refusal test relies on. Each set is the same mid
// grey, so tests that use this helper can tell materials apart by id but not by colour.
ICore::MtlSceneConfig configWith(int const materials) {
    ICore::MtlSceneConfig config;
    config.materials = Array<IMaterialSet>(materials);
    for (int k = 0; k < materials; ++k) {
        config.materials[k] = materialSet(Rgb(0.5f));
    }
    return config;
}

// A tolerance of 0 demands exactly equal components, which the table tests use for values that are
// stored and not computed with rounding.
void expectNear(Pos const& expected, Pos const& actual, float const tolerance, char const* what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

void expectNear(Dir const& expected, Dir const& actual, float const tolerance, char const* what) {
    expectNear(toPos(expected), toPos(actual), tolerance, what);
}

void expectNear(Rgb const& expected, Rgb const& actual, char const* what) {
    EXPECT_NEAR(expected.r, actual.r, 1e-6f) << what;
    EXPECT_NEAR(expected.g, actual.g, 1e-6f) << what;
    EXPECT_NEAR(expected.b, actual.b, 1e-6f) << what;
}

// The index must name a triangle: the cast gives null for another kind of primitive, and the
// result is dereferenced at once.
Triangle const& triangleAt(GeometryGroup const& group, int const index) {
    return *dynamic_cast<Triangle const*>(group.primitives[index]);
}

// Each test gets its own core, scene and settings. The scene comes from the core, so the core has
// to be declared before it and must outlive it.
class MaterialPreviewSceneTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the core is still alive when
    // it takes its scene back.
    ~MaterialPreviewSceneTest() override { core.destroyScene(&scene); }

    // The expectation does not end the test: with several groups the failure is recorded and the
    // first group is used.
    GeometryGroup& onlyGroup() {
        EXPECT_EQ(1, scene.numGeomGroups());
        return **scene.geometryGroups.begin();
    }
    SceneInstance& onlyInstance() {
        GeometryGroup& group = onlyGroup();
        EXPECT_EQ(1, group.numInstances());
        return *group.instances[0];
    }

    Core core{"Preview"};
    // The tests read members of the concrete scene, such as its groups and sun, so the interface
    // pointer is cast down once here.
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    Testing::MapSettings settings;
};

TEST_F(MaterialPreviewSceneTest, SettingsFollowTheQuality) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float quality;
        std::int32_t passLimit;
        std::int32_t giToAaRatio;
        bool enableAa;
        float prefilterWidth;
    };
    // With more than one pass the anti-aliasing keeps its reset default (on).
    Case const cases[] = {
        {1.f, 1, 32, false, 1.75f},
        {0.5f, 1, 16, false, 1.75f},
        {0.01f, 1, 1, false, 1.75f},
        {2.5f, 2, 32, true, 1.5f},
        {nan, 1, 32, false, 1.75f},
        {-3.f, 1, 1, false, 1.75f},
        // The pass limit stays within its setting's range.
        {1e30f, 1048576, 32, true, 1.5f},
        {std::numeric_limits<float>::infinity(), 1048576, 32, true, 1.5f},
    };
    for (Case const& test : cases) {
        EXPECT_EQ(test.passLimit, previewPassLimit(test.quality)) << test.quality;
        EXPECT_EQ(test.giToAaRatio, previewGiToAaRatio(test.quality)) << test.quality;
        // Starts from the opposite of the expected value, so a pass proves that the configuration
        // wrote the flag and that nothing was carried over from the row before.
        settings.setValue<SettingId::ShadingEnableAa>(!test.enableAa);
        configureMtlPreviewSettings(settings, test.quality);
        EXPECT_EQ(test.passLimit, settings.value<SettingId::ProgressivePassLimit>()) << test.quality;
        EXPECT_EQ(test.giToAaRatio, settings.value<SettingId::ShadingGiToAaRatio>()) << test.quality;
        EXPECT_EQ(test.enableAa, settings.value<SettingId::ShadingEnableAa>()) << test.quality;
        EXPECT_EQ(test.prefilterWidth, settings.value<SettingId::ImagePrefilterWidth>()) << test.quality;
    }
}

// Three groups of settings are told apart: the image size and working directory survive, the
// preview's own values are imposed, and the rest return to their defaults. The solver and the seed
// set here are missing from the expected map, so they must be reset; the ray depth of 50 must
// become 6.
TEST_F(MaterialPreviewSceneTest, EveryOtherPersistedSettingIsBackAtItsDefault) {
    settings.setValue<SettingId::ImageWidth>(320);
    settings.setValue<SettingId::ImageHeight>(200);
    settings.setValue<SettingId::SystemWorkingDirectory>(String("/work"));
    settings.setValue<SettingId::ShadingPrimarySolver>(0);
    settings.setValue<SettingId::SystemRandomSeed>(7);
    settings.setValue<SettingId::ShadingMaxRayDepth>(50);

    configureMtlPreviewSettings(settings, 1.f);

    using Property = Abstract::Settings::Property;
    // Only exceptions to the defaults are listed. The first three are the host's values from
    // above; the pass limit, ratio, filter width and anti-aliasing flag are those of quality 1.
    std::map<SettingId, Property> const expected = {
        {SettingId::ImageWidth, Property::makeInt(320)},
        {SettingId::ImageHeight, Property::makeInt(200)},
        {SettingId::SystemWorkingDirectory, Property::makeStr(String("/work"))},
        {SettingId::ShadingSecondarySolver, Property::makeInt(1)},
        {SettingId::ProgressivePassLimit, Property::makeInt(1)},
        {SettingId::ShadingMaxRayDepth, Property::makeInt(6)},
        {SettingId::ShadingMaxSampleIntensity, Property::makeFloat(3.f)},
        {SettingId::LightsEnvResolution, Property::makeInt(100)},
        {SettingId::ShadingExitColor, Property::makeVec3(0.f, 0.f, 0.f)},
        {SettingId::LightsSamplesMult, Property::makeFloat(2.f)},
        {SettingId::ColorMapHighlightCompression, Property::makeFloat(1.5f)},
        {SettingId::ShadingGiToAaRatio, Property::makeInt(32)},
        {SettingId::ImagePrefilterType, Property::makeInt(std::int32_t(ImagePreFilterType::Parabolic))},
        {SettingId::ImagePrefilterWidth, Property::makeFloat(1.75f)},
        {SettingId::ShadingEnableAa, Property::makeBool(false)},
        {SettingId::SystemThreadPriority, Property::makeInt(Scheduler::WORKER_PRIORITY_NORMAL)},
    };
    // Walks the whole registry instead of the map, so a newly registered setting is checked too:
    // without an entry above, it has to end at its descriptor's default.
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
        auto const preview = expected.find(SettingId(descriptor.id));
        Property const want = preview != expected.end() ? preview->second : descriptor.defaultValue;
        EXPECT_TRUE(want == settings.get(descriptor.id)) << descriptor.name.asciiStr();
    }
}

// Host settings that refuse one setting.
class RefusingSettings : public Testing::MapSettings {
public:
    explicit RefusingSettings(SettingId refused) : mRefused(refused) {}
    // Throws before the base class stores anything, so the refused setting keeps its old value
    // while others are written as usual.
    void set(int const id, Property const& value) override {
        if (id == settingNumber(mRefused)) {
            throw Exception(String("refused"));
        }
        MapSettings::set(id, value);
    }

private:
    SettingId mRefused;
};

// The two groups serve as a marker: a setup that emptied the scene before failing would change
// their count. The first case makes a settings write fail, which fixes the order of the steps:
// settings have to be written before the scene is cleared.
TEST_F(MaterialPreviewSceneTest, RefusalsLeaveTheSceneAlone) {
    scene.addGeomGroup(-1);
    scene.addGeomGroup(-1);
    RefusingSettings refusing(SettingId::ImagePrefilterWidth);
    EXPECT_EQ("refused", Testing::messageOf([&] { core.setupMtlPreviewScene(configWith(1), &scene, &refusing); }));
    EXPECT_EQ(2, scene.numGeomGroups());

    // The sphere needs a material set; nothing is touched without one.
    settings.setValue<SettingId::ShadingMaxRayDepth>(50);
    EXPECT_EQ("The material preview's sphere needs at least one material set",
              Testing::messageOf([&] { core.setupMtlPreviewScene(configWith(0), &scene, &settings); }));
    EXPECT_EQ(2, scene.numGeomGroups());
    EXPECT_EQ(50, settings.value<SettingId::ShadingMaxRayDepth>());

    EXPECT_EQ("The material-preview scene needs the settings the host renders with",
              Testing::messageOf([&] { core.setupMtlPreviewScene(configWith(1), &scene, nullptr); }));
    EXPECT_EQ("The material-preview scene needs a scene made by a core's createScene",
              Testing::messageOf([&] { core.setupMtlPreviewScene(configWith(1), nullptr, &settings); }));
}

// Fills the scene with things a preview must not inherit, then sets it up twice. Equal counts
// after both runs show that the second one replaces the geometry and materials and does not add to
// them.
TEST_F(MaterialPreviewSceneTest, TheSceneIsRebuiltFromScratchEachTime) {
    scene.addGeomGroup(-1);
    scene.addGeomGroup(-1);
    scene.addLightShader(new EmptyLightShader);
    scene.addVolumeShader(new EmptyVolumeShader);
    scene.setBackground(ColorOrMap(Rgb(1.f)));
    scene.getSun().active = true;
    // Taken before the setups and compared at the end: rebuilding has to reuse the caller's scene
    // without changing the number of active ones.
    std::int32_t const activeScenes = Core::activeScenes();

    core.setupMtlPreviewScene(configWith(1), &scene, &settings);
    GeometryGroup const& first = onlyGroup();
    // The counts are copied out now because the next setup replaces the group, after which the
    // reference to the first one must not be used.
    int const vertices = first.vertices.size();
    int const primitives = first.numPrimitives();
    std::int32_t const materials = onlyInstance().nextMaterialId();

    core.setupMtlPreviewScene(configWith(1), &scene, &settings);
    GeometryGroup const& second = onlyGroup();
    EXPECT_EQ(vertices, second.vertices.size());
    EXPECT_EQ(primitives, second.numPrimitives());
    EXPECT_EQ(materials, onlyInstance().nextMaterialId());
    // The two kinds of shader differ: light shaders are down to none, while the volume shader
    // count is still one after two setups.
    EXPECT_EQ(0, scene.numLightShaders());
    EXPECT_EQ(1, scene.numVolumeShaders());
    EXPECT_FALSE(scene.getSun().active);
    EXPECT_EQ(Rgb(0.f), scene.getBackground().color);
    EXPECT_EQ(nullptr, scene.getGlobalMedium());
    EXPECT_EQ(activeScenes, Core::activeScenes());
}

// Two host materials take ids 0 and 1, so the preview's own begin at 2: the backdrop is 2, the key
// light 3, the fill light 4, and 5 is the next free id.
TEST_F(MaterialPreviewSceneTest, CameraInstanceAndLights) {
    ICore::MtlSceneConfig config = configWith(2);
    config.previewObject = 0;
    config.lightScale = 2.f;
    config.lightIntensity = 1.f;
    core.setupMtlPreviewScene(config, &scene, &settings);

    CameraData const& camera = scene.getCamera();
    // The eye is 400 units from the origin along negative y and looks at the origin. The field of
    // view is in radians; 0.6457718 is 37 degrees.
    expectNear(Pos(0.f, -4.f * SCALE, 0.f), camera.origin.staticValue(), NEAR, "eye");
    expectNear(Pos(0.f, 0.f, 0.f), camera.target.staticValue(), NEAR, "target");
    EXPECT_FLOAT_EQ(0.6457718f, camera.fov.staticValue());

    SceneInstance const& instance = onlyInstance();
    AffineTm const& placement = instance.objectToWorld.staticValue();
    // No rotation or scaling, only a drop of 100 units in z, held in the fourth lane of the last
    // row.
    float const rows[3][4] = {{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, -SCALE}};
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(rows[row][lane], placement[row][lane]) << row << ", " << lane;
        }
    }

    // No sphere: the backdrop and the lights only, with the ids after the host's two.
    GeometryGroup const& group = onlyGroup();
    // Fatal on purpose, because the checks below index primitives and vertices that exist only if
    // the count is right.
    ASSERT_EQ(PREVIEW_FACE_COUNT, group.numPrimitives());
    std::set<std::int32_t> ids;
    for (int k = 0; k < group.numPrimitives(); ++k) {
        ids.insert(group.primitives[k]->materialId);
    }
    EXPECT_EQ((std::set<std::int32_t>{2, 3, 4}), ids);
    EXPECT_EQ(5, instance.nextMaterialId());

    // Twice as wide about their centres, a quarter of the emission: the same power.
    float const unit = SCALE / 500.f;
    for (int k = 0; k < PREVIEW_LIGHT_CORNERS; ++k) {
        Pos const key = VERTICES[PREVIEW_KEY_LIGHT_FIRST + k];
        Pos const keyCentre = KEY_LIGHT_CENTER;
        Pos const expectedKey(unit * (keyCentre.x + 2.f * (key.x - keyCentre.x)),
                              unit * (keyCentre.y + 2.f * (key.y - keyCentre.y)),
                              unit * (keyCentre.z + 2.f * (key.z - keyCentre.z)));
        expectNear(expectedKey, group.vertices[PREVIEW_KEY_LIGHT_FIRST + k], NEAR, "key light corner");
        Pos const fill = VERTICES[PREVIEW_FILL_LIGHT_FIRST + k];
        Pos const fillCentre = FILL_LIGHT_CENTER;
        Pos const expectedFill(unit * (fillCentre.x + 2.f * (fill.x - fillCentre.x)),
                               unit * (fillCentre.y + 2.f * (fill.y - fillCentre.y)),
                               unit * (fillCentre.z + 2.f * (fill.z - fillCentre.z)));
        expectNear(expectedFill, group.vertices[PREVIEW_FILL_LIGHT_FIRST + k], NEAR, "fill light corner");
    }
    // The light scale must not reach the backdrop: its table corner at -2000 becomes -400, with no
    // doubling.
    expectNear(Pos(-4.f * SCALE, -4.f * SCALE, 0.f), group.vertices[PREVIEW_LEFT_EDGE_FIRST], NEAR, "front left");
    // Twice the width is four times the area, so an emission of 2 here corresponds to 8 at a light
    // scale of 1. The fill light's values are quartered in the same way.
    expectNear(Rgb(2.f), instance.getMaterial(3, RayType::BASE)->emission.color.color, "key light");
    expectNear(Rgb(0.0625f, 0.125f, 0.25f), instance.getMaterial(4, RayType::BASE)->emission.color.color, "fill light");
    expectNear(Rgb(0.f), instance.getMaterial(2, RayType::BASE)->emission.color.color, "backdrop");
}

// The profile runs along a flat floor from P0 to P1, bends upwards until P17 and ends with a
// straight wall at P18. P2 agrees with a quadratic curve from P1 to P17 whose control point is
// (2000, 0), taken at 1/16: z is 1000 / 256 = 3.90625.
TEST(MaterialPreviewGeometryTest, TablesAndWinding) {
    expectNear(Pos(0.f, -2000.f, 0.f), previewProfilePoint(0), 0.f, "P0");
    expectNear(Pos(0.f, 1000.f, 0.f), previewProfilePoint(1), 0.f, "P1");
    expectNear(Pos(0.f, 1121.09375f, 3.90625f), previewProfilePoint(2), 0.f, "P2");
    expectNear(Pos(0.f, 2000.f, 1000.f), previewProfilePoint(17), 0.f, "P17");
    expectNear(Pos(0.f, 2000.f, 2121.35f), previewProfilePoint(18), 0.f, "P18");

    // The normals turn from straight up on the floor to facing the camera on the wall. P1 lies
    // halfway between its neighbours: the floor is level and the first curve segment rises 3.90625
    // over 121.09375, about 0.03225 radians, so its normal tilts by half of that, 0.0161. P9 is
    // the middle of the bend, hence 45 degrees.
    expectNear(Dir(0.f, 0.f, 1.f), NORMALS[0], 1e-6f, "normal P0");
    expectNear(Dir(0.f, -0.016123f, 0.99987f), NORMALS[1], 1e-5f, "normal P1");
    expectNear(Dir(0.f, -0.707107f, 0.707107f), NORMALS[9], 1e-5f, "normal P9");
    expectNear(Dir(0.f, -1.f, 0.f), NORMALS[18], 1e-6f, "normal P18");

    expectNear(Pos(-1905.33f, -844.67f, 969.67f), VERTICES[PREVIEW_KEY_LIGHT_FIRST], 0.01f, "K0");
    expectNear(Pos(-94.67f, -1155.33f, 2030.33f), VERTICES[PREVIEW_KEY_LIGHT_FIRST + 3], 0.01f, "K3");
    expectNear(Pos(2000.f, -2000.f, 0.f), VERTICES[PREVIEW_RIGHT_EDGE_FIRST], 0.f, "right P0");

    // Counter-clockwise as seen from the side the corners' normals face.
    for (int row = 0; row < PREVIEW_FACE_COUNT; ++row) {
        PreviewFace const& face = FACES[row];
        Pos const a = VERTICES[face.vertex[0]];
        Dir const facing = cross(VERTICES[face.vertex[1]] - a, VERTICES[face.vertex[2]] - a);
        for (int corner = 0; corner < 3; ++corner) {
            EXPECT_GT(dot(facing, NORMALS[face.normal[corner]]), 0.f) << "row " << row << " corner " << corner;
        }
    }

    // The floor's map coordinates follow x and y, the wall's x and z; the checker's cells are half
    // a unit (250 table units) wide.
    PreviewFace const& floor = FACES[0];
    PreviewFace const& wall = FACES[PREVIEW_BACKDROP_FACES - 1];
    expectNear(Pos(-3.5f, -3.5f, -1.62135f), TVERTICES[floor.mapCoord[0]], 1e-5f, "floor front left");
    expectNear(Pos(4.5f, 2.62135f, 4.5f), TVERTICES[wall.mapCoord[1]], 1e-5f, "wall top right");
}

TEST(MaterialPreviewSphereTest, CountsIdsAndWinding) {
    Scene scene;
    auto& group = static_cast<GeometryGroup&>(*scene.addGeomGroup(-1));
    // One vertex and one map-coordinate index are put in beforehand, so the sphere has to offset
    // its indices by what the group already holds instead of counting from zero.
    group.vertices.push(Pos(9.f, 9.f, 9.f));
    group.mapCoordIndices.push(0);
    Pos const centre(0.f, 0.f, 2.f);
    buildSphere(group, centre, 2.f, 32, 16, 2);

    // Two poles and 16 rings of 32 points make 514 points; the entries pushed above bring two of
    // the arrays to 515. The caps have 2 x 32 triangles and the 15 bands between rings have 15 x
    // 32 x 2 = 960, together 1024.
    EXPECT_EQ(515, group.vertices.size());
    EXPECT_EQ(514, group.normals.size());
    EXPECT_EQ(514, group.mapCoords.size());
    EXPECT_EQ(515, group.mapCoordIndices.size());
    ASSERT_EQ(1024, group.numPrimitives());
    for (int k = 0; k < group.numPrimitives(); ++k) {
        Triangle const& triangle = triangleAt(group, k);
        Pos const a = group.vertices[triangle.vertexIndex[0]];
        Pos const b = group.vertices[triangle.vertexIndex[1]];
        Pos const c = group.vertices[triangle.vertexIndex[2]];
        // Three times the offset of the triangle's centroid from the sphere's centre. Only its
        // direction matters for the sign test, so no division is needed.
        Dir const outward = (a - centre) + (b - centre) + (c - centre);
        ASSERT_GT(dot(cross(b - a, c - a), outward), 0.f) << "triangle " << k;
        // Each corner's map-coordinate index names its own point's map coordinate.
        constexpr std::int32_t BASE_BITS = 0x7fffffff;
        // Vertex indices are one ahead of the map coordinates because of the vertex pushed first;
        // the mask drops the top bit of the stored base and leaves the index.
        int const point = triangle.vertexIndex[0] - 1;
        EXPECT_EQ(point, group.mapCoordIndices[triangle.mapCoordBase[0] & BASE_BITS]) << "triangle " << k;
    }
    // The quads of a column alternate between the two ids; both triangles of a quad share one.
    for (int quad = 0; quad + 1 < 15; ++quad) {
        EXPECT_EQ(group.primitives[2 * quad]->materialId, group.primitives[2 * quad + 1]->materialId);
        EXPECT_NE(group.primitives[2 * quad]->materialId, group.primitives[2 * quad + 2]->materialId);
    }
    // The poles come first; the top one is above the centre.
    expectNear(Pos(0.f, 0.f, 4.f), group.vertices[1], 0.f, "top pole");
    expectNear(Pos(0.75f, 1.f, 0.75f), group.mapCoords[0], 0.f, "top pole map coordinate");

    EXPECT_EQ("A preview sphere needs at least 3 segments, 1 ring and 1 material id, not 32, 16 and 0",
              Testing::messageOf([&] { buildSphere(group, centre, 2.f, 32, 16, 0); }));
    // The bad arguments must be refused before anything is appended, so the group still has its
    // 515 vertices.
    EXPECT_EQ(515, group.vertices.size());
}

TEST(MaterialPreviewCheckerTest, CellsAndRefusals) {
    MtlBackgroundChecker const checker;
    Testing::StubShadeContext context;
    struct Case {
        float u;
        float v;
        float grey;
    };
    // Cells are 0.5 wide; the grey is 0.5 if the two cell numbers add up to an even number and
    // 0.25 otherwise. A point on an edge belongs to the higher cell. Negative values need rounding
    // down, not towards zero: -0.25 is in cell -1, so with cell 0 the sum is odd. Likewise 3.75
    // and -1.25 are cells 7 and -3, which sum to 4.
    Case const cases[] = {
        {0.25f, 0.25f, 0.5f}, {0.75f, 0.75f, 0.5f},   {0.5f, 0.5f, 0.5f},    {0.75f, 0.25f, 0.25f},
        {0.5f, 0.75f, 0.25f}, {-0.25f, 0.25f, 0.25f}, {3.75f, -1.25f, 0.5f},
    };
    for (Case const& test : cases) {
        context.mapCoords = Pos(test.u, test.v, 0.f);
        // Reset to 0 for each row, so the 1 expected below must have been written by the
        // evaluation.
        float alpha = 0.f;
        EXPECT_EQ(Rgb(test.grey), checker.evalColor(context, nullptr, alpha)) << test.u << ", " << test.v;
        EXPECT_EQ(1.f, alpha);
    }
    float alpha = 0.f;
    EXPECT_EQ(StopText::PREVIEW_CHECKER_MONO, Testing::messageOf([&] { checker.evalMono(context, nullptr, alpha); }));
    EXPECT_EQ(StopText::PREVIEW_CHECKER_BUMP, Testing::messageOf([&] { checker.evalBump(context, nullptr); }));
    EXPECT_EQ(StopText::PREVIEW_CHECKER_NAME, Testing::messageOf([&] { checker.name(); }));
}

// The image size is set before the setup, which keeps it. The limits are loose because the picture
// is rendered and colour mapped: the material's red is 16 times its green, yet only a factor of 2
// is asked for.
TEST_F(MaterialPreviewSceneTest, ARedSwatchHasARedCentre) {
    constexpr int SIZE = 24;
    settings.setValue<SettingId::ImageWidth>(SIZE);
    settings.setValue<SettingId::ImageHeight>(SIZE);
    ICore::MtlSceneConfig config;
    config.materials = Array<IMaterialSet>{materialSet(Rgb(0.8f, 0.05f, 0.05f))};
    core.setupMtlPreviewScene(config, &scene, &settings);

    IFrameBuffer* const frameBuffer = core.createFb();
    Testing::RecordingLogger logger;
    frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
    core.renderFrame();
    core.endSession();
    // The pixels have to be fetched before the frame buffer is destroyed on the next statement.
    Bitmap<Rgb, false> const image =
        frameBuffer->getRegion(-1, Flags<GetRegionFlags>(GetRegionFlags::COLOR_MAPPED), Bucket());
    core.destroyFb(frameBuffer);

    Rgb const centre = image(SIZE / 2, SIZE / 2);
    EXPECT_GT(centre.r, 2.f * centre.g);
    EXPECT_GT(centre.r, 2.f * centre.b);
    // The corner has to show the lit backdrop: not black, and without the swatch's red cast.
    Rgb const corner = image(0, 0);
    EXPECT_GT(corner.r + corner.g + corner.b, 0.f);
    EXPECT_LT(corner.r, 2.f * corner.g);
}

} // namespace
} // namespace Tessra
