/*
 * Exercises the scene export from end to end: fixture tests export into a temporary folder and
 * compare the text, the set of files and the logged lines that result. The fixture binds its
 * scene, settings, logger, scheduler and run state into one export source, so a test first changes
 * these members, then exports, then reads back what was written. Error tests provoke a failure,
 * catch it as text and look at what is left on disk. The snapshot and camera tests need no
 * exported scene: one hands a group to a recording snapshot, the others write a single camera to a
 * file or convert an angle.
 */
#include "renderer/export/ObjExporter.h"
#include "base/io/FileWriter.h"
#include "base/thread/Scheduler.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/export/CameraExport.h"
#include "renderer/export/ExportSource.h"
#include "renderer/export/GeometryGroupMesh.h"
#include "renderer/frame/RunState.h"
#include "renderer/meshFiles/MeshSnapshot.h"
#include "renderer/meshFiles/MeshTriangle.h"
#include "renderer/scene/geometry/primitives/EdgeFlags.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Tessra {
namespace {

// The initialiser runs before main, so the environment is registered in time for the test run.
// GoogleTest takes ownership of the object, sets it up before the first test and deletes it
// itself, so nothing here may delete it.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Io::Testing::RecordingSnapshot;
using Testing::readFile;
using Testing::TemporaryFolder;

// A scene and the parts of its frame that an export reads, exported into a temporary folder as
// "scene".
class ObjExporterTest : public ::testing::Test {
protected:
    // The blanks at both ends matter: the first test compares this text after an export, so a
    // setting that came back trimmed or cleared would show.
    void SetUp() override { settings.setValue<SettingId::SystemSceneExportPath>(String(" somewhere/x.scn ")); }

    // Inside the fixture this name hides the free function exportScene, which is why the test of
    // replaced files has to write Tessra::exportScene to reach it.
    void exportScene(String const& name = String("scene")) { ObjExporter().createObj(source, folderPath(), name); }
    FilePath folderPath() const { return folder.filePath(""); }
    std::string text(std::string const& name) const { return readFile(folder.file(name)); }

    // The cast gives access to the arrays of the concrete group, such as primitives and mapCoords,
    // which several tests fill or change directly.
    GeometryGroup& groupWithId(std::int32_t const id) { return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(id)); }

    TemporaryFolder folder;
    Scene scene;
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
    Scheduler scheduler{"ObjExporterTest", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
    Array<SharedPtr<Abstract::RenderElement>> const renderElements;
    // Members are built in the order of their declaration, so the source has to stay below
    // everything it is given here. Tests change the scene, the settings and the run state after
    // this point and expect the export to see it.
    ExportSource const source{settings, scene, logger, &scheduler, runState, renderElements};
    // The name given here is what the scene text shows: an instance with this material holds a
    // reference element with the text "red".
    SharedPtr<Abstract::Material> const red = makeSharedPtr<Testing::PlainMaterial>(String("red"));
    SharedPtr<Abstract::Material> const blue = makeSharedPtr<Testing::PlainMaterial>(String("blue"));
};

// Both marks are part of the result: in "a<b>c</b>d" the marks "<b>" and "</b>" are found at 1 and
// 5, and 5 + 4 - 1 = 8 characters give "<b>c</b>". Without the first mark the result is empty;
// without the second it runs to the end of the text.
std::string between(std::string const& text, std::string const& from, std::string const& to) {
    std::size_t const start = text.find(from);
    if (start == std::string::npos) {
        return std::string();
    }
    std::size_t const end = text.find(to, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + to.size() - start);
}

// A part of one line is enough, so a caller can leave out the wording around it. Lines of earlier
// exports in the same test count as well, since the logger is not emptied in between.
bool logged(Testing::RecordingLogger const& logger, std::string const& part) {
    for (std::string const& line : logger.lines()) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int count(std::string const& text, std::string const& what) {
    int found = 0;
    // The search goes on one character after the last find, so overlapping finds count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++found;
    }
    return found;
}

TEST_F(ObjExporterTest, AnEmptySceneGivesTheFrameTheCameraAndTheEnvironment) {
    exportScene(String("Kitchen"));
    for (char const* const name : {"Kitchen.scn", "Kitchen.conf", "Kitchen.mtl", "Kitchen-maps.mtl"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.file(name))) << name;
    }
    // From here on the name means the text of the scene file and hides the fixture's scene; other
    // tests do the same after their export.
    std::string const scene = text("Kitchen.scn");
    // The include lines name the settings, then the maps, then the materials.
    EXPECT_NE(scene.find("<conffile>Kitchen.conf</conffile>\n<mtllib>Kitchen-maps.mtl</mtllib>\n"
                         "<mtllib>Kitchen.mtl</mtllib>\n\n<!-- Define camera settings -->\n<camera"),
              std::string::npos)
        << scene;
    // The environment on one line, then three empty lines and the closing tag without a line end.
    EXPECT_NE(scene.find("\n<environment>0 0 0</environment>\n\n\n\n</scene>"), std::string::npos) << scene;
    // The closing tag has eight characters, so its last occurrence has to start eight before the
    // end, with nothing after it.
    EXPECT_EQ(scene.rfind("</scene>"), scene.size() - 8);
    // Asking whether a folder is empty throws when it does not exist, so this also shows that the
    // geometry folder is made for a scene without any geometry.
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("geometry/Kitchen")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("assets/Kitchen")));
    EXPECT_EQ(text("Kitchen.mtl").rfind("</mtlLib>"), text("Kitchen.mtl").size() - 9);
    // The settings file never asks for another export; the setting holds its text again.
    EXPECT_EQ(text("Kitchen.conf").find("sceneExportPath"), std::string::npos);
    EXPECT_EQ(settings.value<SettingId::SystemSceneExportPath>(), String(" somewhere/x.scn "));
}

TEST_F(ObjExporterTest, TheExportPathGivesFolderAndName) {
    struct Case {
        char const* path;
        char const* folder;
        char const* name;
    };
    // Together the rows fix the rules: blanks around the path are dropped, the text up to and
    // including the last slash is the folder, and one ending ".scn" is taken off the rest, so
    // "a.scn.scn" keeps "a.scn". When nothing follows the last slash, as in "/tmp/a/", the name is
    // "export".
    Case const cases[] = {
        {"out/Kitchen.scn", "out/", "Kitchen"},
        {"Kitchen", "", "Kitchen"},
        {"/tmp/a/", "/tmp/a/", "export"},
        {" b.scn ", "", "b"},
        {"/scene", "/", "scene"},
        {"a.scn.scn", "", "a.scn"},
    };
    for (Case const& c : cases) {
        ExportTarget const target = exportTargetOf(String(c.path));
        EXPECT_EQ(target.folder.genericStr(), String(c.folder)) << c.path;
        EXPECT_EQ(target.sceneName, String(c.name)) << c.path;
    }
}

TEST_F(ObjExporterTest, SunMaskAndMediumHaveTheirSections) {
    scene.sun.active = true;
    scene.sun.dirTo = Dir(0.f, 0.f, 1.f);
    // Three different channels, so a mixed-up order would show in the text. The size factor is not
    // set here, and the expected 1 is the value a new sun has.
    scene.sun.color = Rgb(1.f, 2.f, 3.f);
    scene.sun.visibleReflect = false;
    scene.renderMask.include = true;
    // The medium is a material like any other to the export: its section holds a reference by
    // name, not the material's definition.
    scene.globalMedium = red;
    exportScene();
    std::string const scene = text("scene.scn");
    EXPECT_NE(scene.find("<!-- Setup physical sun -->\n<sun>\n\t<dirTo>0 0 1</dirTo>\n\t<color>1 2 3</color>\n"
                         "\t<sizeMult>1</sizeMult>\n\t<visibleReflect>0</visibleReflect>\n</sun>\n"),
              std::string::npos)
        << scene;
    EXPECT_NE(scene.find("<renderSelected/>\n\n"), std::string::npos) << scene;
    EXPECT_NE(scene.find("<globalMedium>\n\t<material class=\"Reference\">red</material>\n</globalMedium>\n\n"),
              std::string::npos)
        << scene;
}

TEST_F(ObjExporterTest, InstancesShareAnElementWhileTheirMaterialsRepeat) {
    GeometryGroup& group = groupWithId(3);
    SphereData sphere;
    sphere.materialId = 0;
    group.addPrimitive(sphere);
    // Just the addresses matter: they serve as the handles of the instances, and the export writes
    // them as names that start with "0x".
    int nodes[4] = {};
    Testing::addInstance(group, red, &nodes[0]);
    Testing::addInstance(group, red, &nodes[1]);
    Testing::addInstance(group, blue, &nodes[2]);
    // Red again, but with blue in between: instances are joined with their neighbours, so this one
    // opens a third element. Its null handle yields no name, which leaves three names for four
    // transforms.
    Testing::addInstance(group, red, nullptr);
    exportScene();
    std::string const element = between(text("scene.scn"), "<geometryGroup>", "</geometryGroup>");
    // Lists red, red, blue, red: three elements, the first with two transforms.
    EXPECT_EQ(count(element, "<instance>"), 3) << element;
    // The tag is left open so that a transform with attributes would count too. Closing tags do
    // not match, as they start with "</".
    EXPECT_EQ(count(element, "<transform"), 4) << element;
    EXPECT_EQ(count(element, "name=\"0x"), 3) << element;
    EXPECT_NE(element.find("<object class=\"sphere\">\n\t\t<materialId>0</materialId>"), std::string::npos);
    // Spheres only: no geometry file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("geometry/scene")));
}

TEST_F(ObjExporterTest, ARaySwitcherListsTheFilledSlots) {
    GeometryGroup& group = groupWithId(0);
    group.addPrimitive(SphereData());
    // The instance is added without a material and given its two sets below, which needs the
    // concrete class that has addMaterial for sets.
    SceneInstance& instance =
        *dynamic_cast<SceneInstance*>(group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), nullptr, nullptr));
    // With one slot filled and no ray type hidden, this set means the same material for every ray,
    // and the text shows it as a plain reference without a switcher.
    IMaterialSet all;
    all.materials[0] = red;
    instance.addMaterial(all);
    IMaterialSet noReflect;
    noReflect.materials[0] = red;
    // Hiding one ray type makes the answer depend on the ray, so this set has to become a
    // switcher. The slots for normal, direct and refracted rays are then listed with the material
    // and the reflect slot is left out.
    noReflect.visible[int(RayType::REFLECT)] = false;
    instance.addMaterial(noReflect);
    exportScene();
    std::string const element = between(text("scene.scn"), "<instance>", "</instance>");
    EXPECT_NE(element.find("\t\t<material class=\"Reference\">red</material>\n\t\t<material "
                           "class=\"Rayswitcher\">\n\t\t\t<normal>"),
              std::string::npos)
        << element;
    // The references inside the slots end with the same closing tag as the switcher. The longer
    // end mark, with the line break, two tabs and the transform that follows, picks the switcher's
    // own end.
    std::string const switcher = between(element, "Rayswitcher", "</material>\n\t\t<transform");
    EXPECT_LT(switcher.find("<normal>"), switcher.find("<direct>"));
    EXPECT_LT(switcher.find("<direct>"), switcher.find("<refract>"));
    EXPECT_EQ(switcher.find("<reflect>"), std::string::npos);
    // The static identity and no name for the null handle.
    EXPECT_NE(element.find("<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"), std::string::npos) << element;
}

TEST_F(ObjExporterTest, GroupsAreWrittenByIdAndEmptyOnesAreLeftOut) {
    // The groups are created out of order, so an export that followed the order of creation would
    // put 9 first and fail the comparisons below.
    for (std::int32_t const id : {9, 2, 5}) {
        GeometryGroup& group = groupWithId(id);
        Testing::addQuad(group, Pos(0.f, 0.f, float(id)), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
        Testing::addInstance(group, red, nullptr);
    }
    // This group has faces but no instance, so there is nothing of it to render: it is left out of
    // the scene text and the log names it.
    Testing::addQuad(groupWithId(4), Pos(), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
    // The runs share one folder, so the order has to hold each time and the second and third have
    // to replace the files of the run before.
    for (int run = 0; run < 3; ++run) {
        exportScene();
        std::string const scene = text("scene.scn");
        std::size_t const two = scene.find("geometry/scene/geomGroup2.tgeo");
        std::size_t const five = scene.find("geometry/scene/geomGroup5.tgeo");
        std::size_t const nine = scene.find("geometry/scene/geomGroup9.tgeo");
        // A failed search gives npos, the largest value there is. With 9 found and both
        // comparisons below holding, 2 and 5 must have been found as well.
        ASSERT_NE(nine, std::string::npos) << scene;
        EXPECT_LT(two, five);
        EXPECT_LT(five, nine);
        EXPECT_EQ(scene.find("geomGroup4"), std::string::npos);
    }
    EXPECT_TRUE(logged(logger, "geometry group 4 renders nothing"));
    for (char const* const name :
         {"geometry/scene/geomGroup2.tgeo", "geometry/scene/geomGroup5.tgeo", "geometry/scene/geomGroup9.tgeo"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.file(name))) << name;
    }
}

TEST_F(ObjExporterTest, AStopBeforeTheGroupsGivesAWellFormedSceneWithoutGroups) {
    for (std::int32_t const id : {1, 2}) {
        GeometryGroup& group = groupWithId(id);
        group.addPrimitive(SphereData());
        Testing::addInstance(group, red, nullptr);
    }
    // Set before the export starts, so none of the two groups gets written. A stop is no failure:
    // no exception is expected, the scene file is closed properly and the log tells how many
    // groups it holds.
    runState = RunState::STOPPED;
    exportScene();
    std::string const scene = text("scene.scn");
    EXPECT_EQ(scene.find("<geometryGroup"), std::string::npos);
    EXPECT_EQ(scene.rfind("</scene>"), scene.size() - 8);
    EXPECT_TRUE(logged(logger, "0 of 2 geometry groups were written"));
}

TEST_F(ObjExporterTest, AFolderThatCannotBeMadeFailsTheExportNamingIt) {
    // A regular file where a folder is needed: "file/inside/" cannot be created below it, whatever
    // rights the user has.
    std::string const blocker = folder.file("file");
    std::ofstream(blocker) << "x";
    String const target = String((blocker + "/inside/").c_str());
    EXPECT_THROW(ObjExporter().createObj(source, FilePath(target), String("scene")), Exception);
    // The first call checks the type of the exception, this second one its text. The target begins
    // with the blocker's path, so a message that names either of them contains it.
    try {
        ObjExporter().createObj(source, FilePath(target), String("scene"));
    } catch (Exception const& failure) {
        EXPECT_NE(std::string(failure.what()).find(blocker), std::string::npos) << failure.what();
    }
}

// A sphere of a class derived from the sphere's: no scene file can describe it.
class DerivedSphere : public Sphere {
public:
    using Sphere::Sphere;
};

TEST_F(ObjExporterTest, AFailingGroupFailsTheExportOnceEveryGroupHasRun) {
    DerivedSphere odd{SphereData()};
    GeometryGroup* withOdd = nullptr;
    // The group with the odd sphere is the middle one, so there is a sound group on either side of
    // it.
    for (std::int32_t const id : {1, 2, 3}) {
        GeometryGroup& group = groupWithId(id);
        Testing::addQuad(group, Pos(), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
        Testing::addInstance(group, red, nullptr);
        if (id == 2) {
            // Pushing the pointer itself keeps the object's derived class, which is what the
            // export must object to; addPrimitive is given the sphere's data instead. The object
            // lives on this test's stack, so it has to leave the group again before the group
            // goes.
            group.primitives.push(&odd);
            withOdd = &group;
        }
    }
    // Here the failure is turned into text instead of leaving the test, so control reaches the pop
    // below in either case.
    std::string const message = Testing::messageOf([&] { exportScene(); });
    // The sphere is the test's, not the group's.
    withOdd->primitives.pop();
    EXPECT_NE(message.find("primitive class"), std::string::npos) << message;
    EXPECT_NE(message.find("DerivedSphere"), std::string::npos) << message;
    // The failed export puts none of its files in place, leaves no temporary file and takes back the
    // folders it made.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Every regular file below the folder with its bytes, by path relative to the folder.
std::map<std::string, std::string> filesBelow(std::filesystem::path const& folder) {
    std::map<std::string, std::string> files;
    // The iterator does not enter folders reached through links, and folders themselves are not
    // recorded, so an empty one makes no difference. A link to a file is read as its target, and
    // relative() resolves it, so within the folder it falls on its target's key.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] = readFile(entry.path());
        }
    }
    return files;
}

// An export that fails on a full disk leaves the previous export whole: the scene, its libraries,
// settings and geometry files keep their bytes, and no temporary file is left. The disk fills at
// every size of the new export's files, so that each level lets a different set of them be written
// before the largest fails.
TEST_F(ObjExporterTest, AFullDiskLeavesThePreviousExportWhole) {
    GeometryGroup& large = groupWithId(0);
    GeometryGroup& small = groupWithId(1);
    for (GeometryGroup* const group : {&large, &small}) {
        Testing::addQuad(*group, Pos(), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
        Testing::addInstance(*group, red, nullptr);
    }
    // The state to be kept: one small export with a single quad in each group and the red
    // material.
    exportScene();
    std::map<std::string, std::string> const previous = filesBelow(folder.path());
    ASSERT_EQ(previous.count("geometry/scene/geomGroup1.tgeo"), 1u);

    // The new export differs in every file but the map library (the scene has no maps): its
    // settings, one geometry file a little and one far larger, and a material more.
    settings.setValue<SettingId::ImageWidth>(321);
    constexpr int LARGE_QUADS = 4000;
    constexpr int SMALL_QUADS = 20;
    // Each group already holds one quad, so counting from 1 brings this one to 4000 and the next
    // to 20.
    for (int index = 1; index < LARGE_QUADS; ++index) {
        Testing::addQuad(large, Pos(float(index), 0.f, 0.f), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
    }
    for (int index = 1; index < SMALL_QUADS; ++index) {
        Testing::addQuad(small, Pos(float(index), 0.f, 0.f), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
    }
    // The second material adds a definition to the material library, and the instance changes the
    // scene text too.
    Testing::addInstance(small, blue, nullptr);
    // The new export is first made without a limit in a folder of its own, to learn the names and
    // sizes of its files while the previous export stays in place.
    TemporaryFolder const unlimited;
    ObjExporter().createObj(source, unlimited.filePath(""), String("scene"));
    std::map<std::string, std::string> const next = filesBelow(unlimited.path());
    std::size_t largest = 0;
    for (auto const& [name, bytes] : next) {
        if (name != "scene-maps.mtl") {
            // A file that stayed the same could not show whether it had been replaced. The lookup
            // with at() throws for an unknown name, so the new export may not bring files the
            // previous one lacked.
            ASSERT_NE(previous.at(name), bytes) << name;
        }
        largest = std::max(largest, bytes.size());
    }

    for (auto const& [name, bytes] : next) {
        // A limit as large as the largest file would let the whole export succeed, so that size is
        // no level to test.
        if (bytes.size() == largest) {
            continue;
        }
        // Room for this file, not for the largest.
        rlim_t const room = std::max<rlim_t>(bytes.size(), 1);
        SCOPED_TRACE(name + " fits");
        std::string message;
        {
            // The inner block confines the limit to this one export, so the folder is read back
            // and failures are reported outside it.
            Testing::FileSizeLimit const fullDisk(room);
            message = Testing::messageOf([&] { exportScene(); });
        }
        // This is the system's own text for a write beyond the file size limit, so the cause of
        // the failure has to reach the message.
        EXPECT_NE(message.find("File too large"), std::string::npos) << message;
        // The file named is one that did not fit.
        bool const namesALargerFile = std::any_of(next.begin(), next.end(), [&](auto const& file) {
            return file.second.size() > room && message.find(folder.file(file.first)) != std::string::npos;
        });
        EXPECT_TRUE(namesALargerFile) << message;
        // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would print both
        // maps with the contents of the files. Each level starts from the same previous export, so
        // this check also guards the next round.
        EXPECT_TRUE(filesBelow(folder.path()) == previous);
    }
}

TEST_F(ObjExporterTest, AGeometryFileThatCannotBeWrittenFailsTheExportNamingIt) {
    GeometryGroup& group = groupWithId(0);
    Testing::addQuad(group, Pos(), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
    Testing::addInstance(group, red, nullptr);
    // The export's own folders as an export makes them, writable by their owner alone.
    mode_t const umask = ::umask(022);
    // The last part is the name of the geometry file itself. With a folder in its place, the file
    // cannot be put there, and the system answers "Is a directory".
    std::filesystem::create_directories(folder.file("geometry/scene/geomGroup0.tgeo"));
    ::umask(umask);
    std::string const message = Testing::messageOf([&] { exportScene(); });
    EXPECT_NE(message.find("geomGroup0.tgeo': Is a directory"), std::string::npos) << message;
}

// An export never replaces a file its scene was read from: every file of its geometry and assets
// folders counts (it names its copies only while it writes), reached through a link to the folder or
// linked to from it, and the export is refused before anything is written. A file of another
// export's folders does not count.
TEST_F(ObjExporterTest, AnExportNeverReplacesAFileItsSceneWasReadFrom) {
    // An earlier export named "scene" with a mesh, a texture and a link to a texture elsewhere, and
    // another export's texture beside it.
    for (char const* const name : {"out/geometry/scene/geomGroup0.tgeo", "out/assets/scene/wood.tga",
                                   "out/assets/other/wood.tga", "elsewhere/stone.tga"}) {
        // The export's own folders as an export makes them, writable by their owner alone.
        mode_t const umask = ::umask(022);
        // Just the parent is created as a folder; the last part of each name becomes a file below.
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        ::umask(umask);
        // Each file holds its own name, so the later comparison would notice one file put in the
        // place of another.
        Testing::writeFile(folder.file(name), name);
    }
    // A relative link starts at the folder that holds it: three steps up from out/assets/scene
    // lead to the temporary folder, and from there to elsewhere/stone.tga.
    std::filesystem::create_symlink("../../../elsewhere/stone.tga", folder.file("out/assets/scene/stone.tga"));
    // Through this link, linked/scene/wood.tga is the same file as out/assets/scene/wood.tga,
    // though the two paths have nothing in common below the temporary folder.
    std::filesystem::create_directory_symlink("out/assets", folder.file("linked"));
    std::string const out = folder.file("out/");
    struct Case {
        char const* name;
        char const* read;
        // The part of the message that names the file at risk. When the scene read it by another
        // path, that path follows in brackets, so the user recognises both.
        std::string replaced;
    };
    Case const cases[] = {
        {"a mesh of its geometry folder", "out/geometry/scene/geomGroup0.tgeo",
         "'" + out + "geometry/scene/geomGroup0.tgeo'"},
        {"a texture read through a link to its assets folder", "linked/scene/wood.tga",
         "'" + out + "assets/scene/wood.tga' (read as '" + folder.file("linked/scene/wood.tga") + "')"},
        {"a texture that its assets folder links to", "elsewhere/stone.tga",
         "'" + out + "assets/scene/stone.tga' (read as '" + folder.file("elsewhere/stone.tga") + "')"},
    };
    std::map<std::string, std::string> const before = filesBelow(folder.path());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so its list of read files holds just the one path under test.
        Scene reading;
        // No scene is parsed here: noting the path stands for the reading and is what the check
        // before the export goes by.
        reading.filesRead->note(folder.filePath(c.read));
        ExportSource const readingSource{settings, reading, logger, &scheduler, runState, renderElements};
        // The target is given without an ending, and the message names it with ".scn", so the
        // check works with the file that would really be written.
        EXPECT_EQ(Testing::messageOf([&] { Tessra::exportScene(readingSource, String((out + "scene").c_str())); }),
                  "The scene cannot be exported to '" + out + "scene.scn': the export would replace " + c.replaced +
                      ", which the scene was read from. Export it to another name or folder");
        EXPECT_TRUE(filesBelow(folder.path()) == before);
    }

    // This file is in the assets folder of an export named "other". An export named "scene" writes
    // beside that folder and not into it, so it has to go through.
    Scene other;
    other.filesRead->note(folder.filePath("out/assets/other/wood.tga"));
    ExportSource const otherSource{settings, other, logger, &scheduler, runState, renderElements};
    Tessra::exportScene(otherSource, String((out + "scene").c_str()));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/scene.scn")));
}

TEST_F(ObjExporterTest, ObjTextWritesTheGroupAndItsFaces) {
    // With this setting off, geometry goes into .obj text files instead of the .tgeo files the
    // other tests meet.
    settings.setValue<SettingId::SystemExportTgeo>(false);
    GeometryGroup& group = groupWithId(7);
    Testing::addQuad(group, Pos(), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
    // Four coordinates whose x equals their index, so the number after "vt" tells which entry was
    // written, and indices that map each entry to itself.
    for (int i = 0; i < 4; ++i) {
        group.mapCoords.push(Pos(float(i), 0.5f, 0.f));
        group.mapCoordIndices.push(i);
    }
    group.setMapChannelCount(1);
    // Corners 0, 1, 2 and 0, 2, 3 read entries 0, 1, 2 and 0, 2, 3.
    StaticArray<std::int32_t, 3> const bases[2] = {{0, 1, 2}, {0, 2, 3}};
    for (int face = 0; face < 2; ++face) {
        // The quad consists of two triangles, and the cast gives access to the field that says
        // where each corner finds its mapping index.
        Tessra::Triangle& triangle = *dynamic_cast<Tessra::Triangle*>(group.primitives[face]);
        for (int corner = 0; corner < 3; ++corner) {
            triangle.mapCoordBase[corner] = bases[face][corner];
        }
    }
    Testing::addInstance(group, red, nullptr);
    exportScene();
    EXPECT_NE(text("scene.scn").find("<object class=\"file\">geometry/scene/geomGroup7.obj</object>"),
              std::string::npos);
    std::string const obj = text("geometry/scene/geomGroup7.obj");
    EXPECT_NE(obj.find("v 1 1 0\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("vt 3 0.5 0\n"), std::string::npos) << obj;
    // Each corner is position/texture/normal, and the format counts from 1: corner 2 with entry 2
    // becomes 3/3/1. The second face reads 0, 2, 3 and gives 1, 3 and 4. The quad is flat, so both
    // faces share normal 1.
    EXPECT_NE(obj.find("# 2 primitives\n\nusemtl 0\n\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n"), std::string::npos)
        << obj;

    // A channel the group lacks: faces without texture indices, and a warning.
    settings.setValue<SettingId::SystemExportMapChannel>(1);
    exportScene();
    EXPECT_NE(text("geometry/scene/geomGroup7.obj").find("f 1//1 2//1 3//1\n"), std::string::npos);
    EXPECT_TRUE(logged(logger, "has no mapping channel 1"));
}

TEST_F(ObjExporterTest, TheSnapshotKeepsOnlyTheUsedMappingCoordinatesInOrderOfFirstUse) {
    GeometryGroup& group = groupWithId(0);
    Testing::addQuad(group, Pos(), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f));
    for (int i = 0; i < 100; ++i) {
        group.mapCoords.push(Pos(float(i), 0.f, 0.f));
    }
    // Both faces use coordinates 70, 5, 40 and 70, 40, 5: three of the hundred.
    for (std::int32_t const coordinate : {70, 5, 40, 70, 40, 5}) {
        // Six entries, one for each corner of the two faces, in the order in which the corner
        // values below refer to them.
        group.mapCoordIndices.push(coordinate);
    }
    group.setMapChannelCount(1);
    for (int face = 0; face < 2; ++face) {
        Tessra::Triangle& triangle = *dynamic_cast<Tessra::Triangle*>(group.primitives[face]);
        for (int corner = 0; corner < 3; ++corner) {
            // Each value joins the position in the index list with a flag for the edge. Face 1,
            // corner 1 gives 1 * 3 + 1 = 4 without the flag, and entry 4 is coordinate 40. Corners
            // 0 and 2 carry the flag, which the snapshot must report as visible edges and keep out
            // of the index.
            triangle.mapCoordBase[corner] =
                std::int32_t(std::uint32_t(face * 3 + corner) | (corner == 1 ? 0u : Detail::EDGE_FLAG_BIT));
        }
    }
    // A sphere has no triangles, so it must add neither faces nor vertices to the snapshot: two
    // faces and four vertices are expected below.
    group.addPrimitive(SphereData());
    RecordingSnapshot snapshot;
    ASSERT_TRUE(GeometryGroupMesh(group).getAnimationSnapshot(0, snapshot));
    ASSERT_EQ(snapshot.channels.size(), 1u);
    ASSERT_EQ(snapshot.channels[0].size(), 3u);
    // The first face meets 70, 5 and 40 in this order, so they become entries 0, 1 and 2 of the
    // reduced list.
    EXPECT_EQ(snapshot.channels[0][0].x, 70.f);
    EXPECT_EQ(snapshot.channels[0][1].x, 5.f);
    EXPECT_EQ(snapshot.channels[0][2].x, 40.f);
    ASSERT_EQ(snapshot.faces.size(), 2u);
    Io::MapIndexTriple const& second = snapshot.faces[1].mapCoordIndices[0];
    // The second face uses 70, 40 and 5, which are now entries 0, 2 and 1: the indices have to be
    // rewritten along with the list.
    EXPECT_EQ((std::vector<std::uint32_t>{second[0], second[1], second[2]}), (std::vector<std::uint32_t>{0, 2, 1}));
    StaticArray<bool, 3> const& edges = snapshot.faces[0].edgeVisible;
    EXPECT_EQ((std::vector<bool>{edges[0], edges[1], edges[2]}), (std::vector<bool>{true, false, true}));
    IndexTriplet const& corners = snapshot.faces[1].vertexIndices.staticValue();
    EXPECT_EQ((std::vector<int>{corners[0], corners[1], corners[2]}), (std::vector<int>{0, 2, 3}));
    // The two triangles share two corners, so the quad needs four vertices and not six.
    EXPECT_EQ(snapshot.vertices.size(), 4u);
}

std::string cameraText(CameraData const& camera) {
    TemporaryFolder folder;
    {
        // The writer has a block of its own so that it is closed and gone before the file is read.
        // If writeCamera throws, as for a texture bake, the exception passes through to the
        // caller.
        FileWriter writer(folder.filePath("camera"), 0);
        writeCamera(camera, writer);
        writer.close();
    }
    return readFile(folder.file("camera"));
}

TEST(CameraExportTest, CameraClassesWriteTheirElements) {
    CameraData perspective;
    perspective.fov.setStatic(float(M_PI / 2));
    // The whole text is compared, so this also shows that an untouched camera writes no depth of
    // field, no clipping distances and no region. The field of view is stored in radians and
    // written in degrees: pi / 2 becomes 90.
    EXPECT_EQ(cameraText(perspective), "<!-- Define camera settings -->\n<camera class=\"perspective\">\n"
                                       "\t<xVect>1 0 0</xVect>\n\t<yVect>0 0 1</yVect>\n\t<fov>90</fov>\n"
                                       "\t<origin>0 0 0</origin>\n\t<target>0 1 0</target>\n</camera>\n");

    CameraData ortho;
    ortho.type = CameraType::Orthographic;
    ortho.width.samples().resize(2, false);
    // The file has room for one width, so the samples 10 and 20 are written as the value half way
    // between them, 15.
    ortho.width.samples()[0] = 10.f;
    ortho.width.samples()[1] = 20.f;
    // One limit is set and the other left alone: the text must hold the first and no element for
    // the second.
    ortho.maxT = 1000.f;
    // A region that ends at half the height is no longer the full image, so the whole region is
    // written, including the bounds that were not changed.
    ortho.regionEnd = Vector2(1.f, 0.5f);
    std::string const orthoText = cameraText(ortho);
    EXPECT_NE(orthoText.find("<camera class=\"ortho\">\n\t<roll>0 0 1</roll>\n\t<width>15</width>"), std::string::npos)
        << orthoText;
    EXPECT_NE(orthoText.find("<maxT>1000</maxT>"), std::string::npos);
    EXPECT_EQ(orthoText.find("<minT>"), std::string::npos);
    EXPECT_NE(orthoText.find("<region>\n\t\t<startX>0</startX>\n\t\t<endX>1</endX>\n\t\t<startY>0</startY>\n"
                             "\t\t<endY>0.5</endY>\n\t\t<originalAspectRatio>1</originalAspectRatio>\n\t</region>"),
              std::string::npos)
        << orthoText;

    CameraData bokeh;
    bokeh.dofEnabled = true;
    bokeh.bokehPolygonal = true;
    bokeh.blades = 5;
    bokeh.rotation = 0.f;
    std::string const bokehText = cameraText(bokeh);
    // The f-stop, film width and focal distance are those of a new camera. Turning depth of field
    // on is what makes them appear, and the polygon's values follow in an element of their own.
    EXPECT_NE(bokehText.find("<fstop>16</fstop>\n\t<filmWidth>36</filmWidth>\n\t<focalDist>100</focalDist>\n"
                             "\t<bokehPolygonal>\n\t\t<blades>5</blades>\n\t\t<rotation>0</rotation>"),
              std::string::npos)
        << bokehText;

    CameraData cylinder;
    cylinder.type = CameraType::Cylindrical;
    EXPECT_NE(cameraText(cylinder).find("<camera class=\"cylindrical\">\n\t<roll>0 0 1</roll>\n\t<height>2</height>"),
              std::string::npos);

    CameraData bake;
    // A texture bake has no camera element in the scene format, so writing it has to fail with a
    // message that says so.
    bake.type = CameraType::TextureBake;
    EXPECT_NE(Testing::messageOf([&] { cameraText(bake); }).find("texture bake"), std::string::npos);
}

TEST(CameraExportTest, AnglesReadBackAsTheStoredRadians) {
    constexpr float PARSER_DEGREES_TO_RADIANS = 0.01745329238474369f;
    EXPECT_EQ(degreesText(float(M_PI / 2)), String("90"));
    EXPECT_EQ(degreesText(0.f), String("0"));
    // The steps grow with the angle, 0.001, then 0.00147, then about 0.0021, so some two dozen
    // values cover small and large angles up to just below 3.1.
    for (float radians = 0.001f; radians < 3.1f; radians = radians * 1.37f + 0.0001f) {
        std::string const text = String::toNative(degreesText(radians)).cStr();
        // The comparison is exact, without a tolerance: the text has to be chosen so that the
        // float parsed from it, multiplied in float arithmetic, gives back the very same radians.
        // An error in the last bit fails the test.
        EXPECT_EQ(std::strtof(text.c_str(), nullptr) * PARSER_DEGREES_TO_RADIANS, radians) << text;
    }
}

} // namespace
} // namespace Tessra
