#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/string/String.h"
#include "renderer/export/ExportTarget.h"

#include <vector>

namespace Tessra {

class GeometryGroup;
class FileWriter;
namespace Io {
class StagedFiles;
} // namespace Io
struct ExportSource;
class ResourceManager;

// Writes the scene of a frame as files that the application's scene parser reads again:
// N.scn, N.conf (the settings without the export path), N.mtl (materials), N-maps.mtl (maps),
// "geometry/" (one file per geometry group with triangles: TGeo, or OBJ text when
// "system.exportTgeo" is off) and "assets/" (copies of every referenced file). A scene read back
// from an export renders the same image bit for bit (TGeo geometry).
//
// Every file is written beside the file it replaces, and the previous export's files are replaced
// only once all are complete and every name is known to take its file, the scene file last: a
// failed export, or one stopped by a signal, leaves the previous one whole, no temporary file
// (Io::StagedFiles) and none of the folders it made. The export folder is walked once and held with
// the scene's own folders (ExportFolders.h): every file, the top-level ones too, is made through
// them, so that a folder renamed or swapped meanwhile never splits the export between two folders. The files a scene
// was read from are exportScene's to protect (refuseExportOverSources, ExportTarget.h).
//
// One exporter serves one export run. createObj runs on the render thread; the geometry groups
// are written in parallel on the source's scheduler, and their elements go into the scene file
// in ascending group id once all are done, so that one scene always exports the same scene file.
class ObjExporter : public Noncopyable {
public:
    ObjExporter();
    ~ObjExporter();

    // Writes the whole export. Throws Exception when a folder or file cannot be made or written,
    // for a camera or primitive that a scene file cannot describe, and, after every group has
    // finished, for the first group (by id) that failed. A stop or cancel skips the groups not
    // yet started, logs a warning with the number written and still closes every file.
    void createObj(ExportSource const& source, FilePath const& exportFolder, String const& sceneName);

    // The "geometryGroup" element of one group, printed indented, after writing its geometry file;
    // empty for a group that renders nothing (no instances or no primitives), which is left out
    // with a warning. Safe to call for several groups at once.
    String saveGeometryGroup(GeometryGroup const* group);

private:
    // Writes the group's materials into the library in instance order, so that definition names do
    // not depend on which group task asks first.
    void defineMaterials(GeometryGroup const& group);
    // The export's top-level file of the scene name with the suffix (ExportTarget.h).
    String topFileName(char const* suffix) const;
    // Writes every file of the export beside its target.
    void writeFiles();
    void writeScene(FileWriter& sceneWriter);
    void writeGroups(FileWriter& sceneWriter);

    // The frame's parts, during createObj.
    ExportSource const* mSource = nullptr;
    FilePath mExportFolder;
    String mSceneName;
    bool mExportTgeo = true;
    int mExportMapChannel = 0;
    AutoPtr<ResourceManager> mResourceManager;
    // The export folder and the scene's geometry and assets folders, held from their judgement to
    // the last file written.
    Io::HeldFolder mTopFolder;
    Io::HeldFolder mGeometryFolder;
    Io::HeldFolder mAssetsFolder;
    // The files of the export run under way.
    AutoPtr<Io::StagedFiles> mStaged;
};

// Runs a whole export of the frame's scene to the target of `path`, the text of
// "system.sceneExportPath"; refuses it before anything is written when it would replace a file the
// scene was read from (refuseExportOverSources, ExportTarget.h).
void exportScene(ExportSource const& source, String const& path);

} // namespace Tessra
