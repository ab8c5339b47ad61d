#include "renderer/export/ExportFolders.h"

#include "base/common/Exception.h"
#include "base/io/StagedFiles.h"
#include "base/system/Unix.h"

#include <cerrno>

namespace Tessra {

namespace {

// The refusal of a folder the export could not have, named as the scene's own folder it needs.
Exception notCreated(FilePath const& folder, int const error) {
    return Exception(String("Could not create the export folder '") + folder.genericStr() + String("': ") +
                     Unix::systemErrorText(error));
}

// The scene's own folder in the shared folder `shared` of the held export folder.
Io::HeldFolder sceneFolder(Io::StagedFiles& staged, Io::HeldFolder const& top, char const* const shared,
                           String const& sceneName) {
    Io::HeldFolder made;
    if (!staged.makeFolders(top, FilePath(String(shared)), FilePath(sceneName), made)) {
        int const error = errno;
        throw notCreated(top.shown / String(shared) / (sceneName + String("/")), error);
    }
    return made;
}

} // namespace

ExportFolders makeExportFolders(Io::StagedFiles& staged, ExportTarget const& target) {
    ExportFolders folders;
    // Step 1: the export folder, walked once; a failure there is named by the first folder the export
    // needs in it, the scene's copies.
    if (!staged.makeFolders(target.folder, FilePath(), folders.top)) {
        int const error = errno;
        throw notCreated(target.folder / assetsFolderOf(target.sceneName), error);
    }
    // Step 2: the scene's own folders in the shared ones, through the held export folder.
    folders.assets = sceneFolder(staged, folders.top, ASSETS_FOLDER, target.sceneName);
    folders.geometry = sceneFolder(staged, folders.top, GEOMETRY_FOLDER, target.sceneName);
    return folders;
}

void checkExportable(ExportTarget const& target) {
    // The set ends uncommitted: the folders it made go with it.
    Io::StagedFiles staged;
    ExportFolders const folders = makeExportFolders(staged, target);
    for (FilePath const& file : target.topFiles()) {
        Io::StagedFiles::checkStage(folders.top, file.fileName());
    }
}

} // namespace Tessra
