#pragma once

#include "base/io/FileSystem.h"
#include "base/io/FileWriter.h"
#include "base/io/HeldName.h"
#include "base/io/StagedFiles.h"
#include "renderer/export/ResourceManager.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TemporaryFolder.h"

#include <string>

namespace Tessra::Testing {

// An export folder in a fresh temporary folder: its "assets/" subfolder, its two libraries open
// with their root element begun, and a resource manager writing into them. The copies of files
// are in place once `placeCopies` or `close` has run.
class ExportFolder {
public:
    static constexpr char const* MAPS_LIBRARY = "export-maps.mtl";
    static constexpr char const* MATERIALS_LIBRARY = "export.mtl";

    // Source files are read through `files`; null for the plain file system.
    explicit ExportFolder(SharedPtr<Io::Abstract::VirtualFileSystem const> const& files = {})
        : mapsLibrary(folder.filePath(MAPS_LIBRARY), 0),
          materialsLibrary(folder.filePath(MATERIALS_LIBRARY), 0),
          manager(&logger, FilePath(String("assets/")), madeAssets(folder), mapsLibrary, materialsLibrary, staged,
                  files) {
        mapsLibrary << "<mtlLib>\n";
        materialsLibrary << "<mtlLib>\n";
    }

    // Puts the copies of the files requested so far in place.
    void placeCopies() { staged.commit(); }

    // Ends and closes both libraries and places the copies; the texts below can be read afterwards.
    void close() {
        placeCopies();
        mapsLibrary << "</mtlLib>\n";
        materialsLibrary << "</mtlLib>\n";
        mapsLibrary.close();
        materialsLibrary.close();
    }

    // Makes the folder of the copies and holds it, as the exporter holds the scene's own.
    static Io::HeldFolder madeAssets(TemporaryFolder const& folder) {
        Io::createDirs(folder.filePath("assets"));
        return Io::HeldFolder::walked(folder.filePath("assets"), folder.filePath("assets"));
    }

    std::string mapsText() const { return readFile(folder.file(MAPS_LIBRARY)); }
    std::string materialsText() const { return readFile(folder.file(MATERIALS_LIBRARY)); }

    TemporaryFolder folder;
    RecordingLogger logger;
    FileWriter mapsLibrary;
    FileWriter materialsLibrary;
    Io::StagedFiles staged;
    ResourceManager manager;
};

} // namespace Tessra::Testing
