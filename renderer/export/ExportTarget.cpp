#include "renderer/export/ExportTarget.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/io/FilesRead.h"

#include <algorithm>

namespace Tessra {

namespace {

constexpr wchar_t PATH_SEPARATOR = L'/';

// The files the export may replace, as it names them: the top-level files in the order it writes
// them, then the files of its geometry and of its assets folder, each folder's in name order.
std::vector<FilePath> replaceableFiles(ExportTarget const& target) {
    std::vector<FilePath> files = target.topFiles();
    for (FilePath const& folder : {geometryFolderOf(target.sceneName), assetsFolderOf(target.sceneName)}) {
        // A folder that does not exist yet lists nothing; one reached through a link lists the
        // folder it leads to, which the export writes into.
        Array<FilePath> const listed = Io::getFiles(target.folder / folder, Io::GET_FILES_FILES);
        std::vector<FilePath> sorted(listed.begin(), listed.end());
        std::sort(sorted.begin(), sorted.end());
        files.insert(files.end(), sorted.begin(), sorted.end());
    }
    return files;
}

} // namespace

FilePath assetsFolderOf(String const& sceneName) {
    return FilePath(String(ASSETS_FOLDER) + String("/")) / (sceneName + String("/"));
}

FilePath geometryFolderOf(String const& sceneName) {
    return FilePath(String(GEOMETRY_FOLDER) + String("/")) / (sceneName + String("/"));
}

std::vector<FilePath> ExportTarget::topFiles() const {
    return {file(SETTINGS), file(MAPS), file(MATERIALS), file(SCENE)};
}

ExportTarget exportTargetOf(String const& path) {
    String text = path;
    text.trim();
    String const extension(ExportTarget::SCENE);
    if (text.endsWith(extension)) {
        text = text.getSubstr(0, text.length() - extension.length());
    }
    int separator = text.length() - 1;
    while (separator >= 0 && text[separator] != PATH_SEPARATOR) {
        --separator;
    }
    ExportTarget target;
    // Without a separator the folder stays empty: the files go into the current folder.
    target.folder = FilePath(separator < 0 ? String() : text.getSubstr(0, separator + 1));
    target.sceneName = text.getSubstr(separator + 1);
    if (target.sceneName.isEmpty()) {
        target.sceneName = String("export");
    }
    return target;
}

void refuseExportOverSources(ExportTarget const& target, Io::FilesRead const& sources) {
    String replaced;
    for (FilePath const& file : replaceableFiles(target)) {
        // The file a path leads to: what the export's replacement writes, since it follows a link
        // to the file it names.
        Optional<FilePath> const source = sources.sourceAt(file);
        if (!source) {
            continue;
        }
        replaced += String(replaced.isEmpty() ? "'" : ", '") + file.genericStr() + String("'");
        // A file reached through another path is named as the scene named it too.
        if (source->genericStr() != file.genericStr()) {
            replaced += String(" (read as '") + source->genericStr() + String("')");
        }
    }
    if (!replaced.isEmpty()) {
        throw Exception(String("The scene cannot be exported to '") + target.file(ExportTarget::SCENE).genericStr() +
                        String("': the export would replace ") + replaced +
                        String(", which the scene was read from. Export it to another name or folder"));
    }
}

} // namespace Tessra
