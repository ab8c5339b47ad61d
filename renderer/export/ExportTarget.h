#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <vector>

namespace Tessra {

namespace Io {
class FilesRead;
} // namespace Io

// The folders of one exported scene, relative to the export folder: copies of referenced files
// ("assets/<scene name>/") and geometry files ("geometry/<scene name>/"). Each exported scene has its
// own, so that scenes exported into one folder share no file; "assets/" and "geometry/" are shared
// by every scene exported there.
constexpr char const* ASSETS_FOLDER = "assets";
constexpr char const* GEOMETRY_FOLDER = "geometry";
FilePath assetsFolderOf(String const& sceneName);
FilePath geometryFolderOf(String const& sceneName);

// Where an export goes: the folder (ending in a separator, empty for the current folder) and the
// scene name, the stem of its four top-level files.
struct ExportTarget {
    // The scene name's suffixes of the files at the top of the export's folder.
    static constexpr char const* SETTINGS = ".conf";
    static constexpr char const* MAPS = "-maps.mtl";
    static constexpr char const* MATERIALS = ".mtl";
    static constexpr char const* SCENE = ".scn";

    FilePath folder;
    String sceneName;

    // The top-level file of the export with the given suffix.
    FilePath file(char const* const suffix) const { return folder / (sceneName + String(suffix)); }
    // The four top-level files, in the order the export writes them.
    std::vector<FilePath> topFiles() const;
};

// The target of the setting "system.sceneExportPath": a trailing ".scn" is cut; the path without
// a folder exports into the current folder; a path without a file name gives the name "export".
ExportTarget exportTargetOf(String const& path);

// An export must never replace a file its scene was read from: throws Exception, before anything is
// written, when a file the export may replace is one of `sources`, naming each such file. The export
// may replace its four top-level files and every file in its geometry and assets folders (the names
// of its copies are chosen only while it writes them). Files are compared by identity, links
// followed, as the export writes through them: another path to the same file, through a link to it
// or to one of the folders, or a hard link, counts. Files that do not exist are no match.
void refuseExportOverSources(ExportTarget const& target, Io::FilesRead const& sources);

} // namespace Tessra
