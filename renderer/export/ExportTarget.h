#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <vector>

namespace Tessra {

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

// An export must never replace a file its scene was read from: throws Exception when a top-level
// file of the target is one of `sources`, compared as files (another path to the same file, through
// a symbolic or a hard link, counts), naming each such file. Files that do not exist are no match.
void refuseExportOverSources(ExportTarget const& target, std::vector<FilePath> const& sources);

} // namespace Tessra
