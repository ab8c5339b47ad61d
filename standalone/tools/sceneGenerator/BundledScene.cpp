/*
 * Builds the benchmark scene's folder anew on each call: the old content is deleted, then the
 * files are written one after another. Each path comes from SceneWriter::target, which also
 * records the name, so the returned list follows the order of the calls. Mesh files add to the
 * triangle total as well.
 */
#include "standalone/tools/sceneGenerator/BundledScene.h"

#include "standalone/tools/sceneGenerator/FileContent.h"
#include "standalone/tools/sceneGenerator/IesProfile.h"
#include "standalone/tools/sceneGenerator/Pictures.h"
#include "standalone/tools/sceneGenerator/SceneDescription.h"
#include "standalone/tools/sceneGenerator/Shapes.h"

#include <filesystem>

namespace Tessra::SceneGenerator {

namespace {

// Mesh resolutions; together they make 2,030,082 triangles.
constexpr int FLOOR_CELLS = 256;
// Changing a resolution changes the total stated above, which has to be kept in step by hand.
constexpr int KNOT_SEGMENTS = 2048;
constexpr int KNOT_SIDES = 320;
constexpr float KNOT_TUBE = 0.16f;
constexpr int VASE_SIDES = 512;
constexpr int VASE_RINGS = 513;
constexpr int PEBBLE_SIDES = 256;
constexpr int PEBBLE_RINGS = 129;

class SceneWriter {
public:
    explicit SceneWriter(FilePath const& folder) : mFolder(folder) {}

    // Has to be called once for each file, since every call adds an entry to the list, before the
    // file exists. Missing parent folders are created, so a name may contain subfolders.
    FilePath target(char const* name) {
        mScene.files.emplace_back(name);
        FilePath const path = mFolder / String(name);
        std::filesystem::create_directories(std::filesystem::path(path.platformStr().cStr()).parent_path());
        return path;
    }

    void mesh(char const* name, GeneratedMesh const& mesh) {
        mesh.saveTGeo(target(name));
        mScene.triangles += mesh.triangleCount();
    }

    void content(char const* name, std::string const& bytes) { writeFileContent(target(name), bytes); }

    GeneratedScene const& scene() const { return mScene; }

private:
    FilePath mFolder;
    GeneratedScene mScene;
};

} // namespace

GeneratedScene generateBundledScene(FilePath const& folder) {
    std::filesystem::path const root(folder.platformStr().cStr());
    // Deletes the folder with everything in it, not just files of an earlier run, so the caller
    // must pass one that holds nothing else.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);

    SceneWriter writer(folder);
    writer.content(Files::SCENE, sceneXml());
    writer.content(Files::LIBRARY, materialLibraryXml());
    writer.content(Files::SETTINGS, benchmarkSettings());
    writer.mesh(Files::FLOOR, makeFloor(FLOOR_CELLS, 24.f));
    writer.mesh(Files::KNOT, makeTorusKnot(KNOT_SEGMENTS, KNOT_SIDES, KNOT_TUBE));
    writer.mesh(Files::VASE, makeVase(VASE_SIDES, VASE_RINGS));
    writer.mesh(Files::PEBBLE, makePebble(PEBBLE_SIDES, PEBBLE_RINGS));
    writer.mesh(Files::LAMP, makePanel(1.5f, 0.6f));
    // The picture writers take a bare path, so calling target here is what puts their files on the
    // list.
    writeTileTexture(writer.target(Files::TILES));
    writeSkyRadiance(writer.target(Files::SKY));
    writer.content(Files::LAMP_PROFILE, panelIesProfile());
    return writer.scene();
}

} // namespace Tessra::SceneGenerator
