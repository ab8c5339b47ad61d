#include "standalone/RunFiles.h"

#include "base/common/Optional.h"
#include "base/io/FileSystem.h"
#include "base/io/FilesRead.h"
#include "base/io/LinkFollowing.h"
#include "base/string/ToStr.h"
#include "base/system/Unix.h"
#include "renderer/api/Settings.h"
#include "renderer/export/ExportTarget.h"
#include "renderer/gi/GiSolvers.h"
#include "standalone/FailureList.h"
#include "standalone/SourceProtection.h"
#include "standalone/frameBuffers/OutputImages.h"

#include <cstdint>

namespace Tessra {

namespace {

// Step 1 of the list: every image of every output entry, the main image first.
void addOutputImages(RunWrites const& writes, std::vector<RunFile>& files) {
    for (OutputRequest const& request : writes.outputs) {
        // Images of other colours or alpha are other content, though the output's file be the same.
        String const form = String(request.colorMapped ? "mapped" : "raw") + (request.withAlpha ? " alpha" : "");
        files.push_back({String("The output image"), request.path, String(), String("image ") + form});
        for (int element = 0; element < writes.elements.size(); ++element) {
            String const name = writes.elements[element]->getName();
            files.push_back(
                {String("The output image"), outputImagePath(request.path, name),
                 String("the ") + name + String(" image of the output '") + request.path.genericStr() + String("'"),
                 String("image ") + form + String(" ") + toStr(element)});
        }
    }
}

// Step 5 of the list: the scene export's top-level files, by what each holds.
void addExportFiles(ExportTarget const& target, std::vector<RunFile>& files) {
    struct ExportFile {
        char const* suffix;
        char const* role;
    };
    ExportFile const exported[] = {
        {ExportTarget::SETTINGS, "The exported settings"},
        {ExportTarget::MAPS, "The exported maps library"},
        {ExportTarget::MATERIALS, "The exported material library"},
        {ExportTarget::SCENE, "The exported scene"},
    };
    for (ExportFile const& file : exported) {
        files.push_back({String(file.role), target.file(file.suffix), String(), String(file.role)});
    }
}

// Where a file would be written, as the writers find it (Io::followedPath, links followed, a link to
// a file not there yet to the file it names): the file's identity where it is there, else its
// folder's identity and its name, else (no folder either) the path's text.
struct WhereWritten {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    String name;

    bool operator==(WhereWritten const& other) const {
        return device == other.device && inode == other.inode && name == other.name;
    }
};

WhereWritten whereWritten(FilePath const& given) {
    FilePath const path = Io::followedPath(given);
    if (Optional<Unix::FileIdentity> const file = Unix::identityOf(path)) {
        return {file->device, file->inode, String()};
    }
    String folder = path.parentDirectory();
    if (folder.isEmpty()) {
        // A name in the root folder, or one without a folder, which lies in the working folder.
        folder = path.text().startsWith(String("/")) ? String("/") : String(".");
    }
    if (Optional<Unix::FileIdentity> const held = Unix::identityOf(FilePath(folder))) {
        return {held->device, held->inode, path.fileName()};
    }
    return {0, 0, path.genericStr()};
}

// One file of the run where it will be written.
struct PlacedFile {
    RunFile const* file;
    WhereWritten where;
    // A device or a pipe ("/dev/null" through a link), written directly: it keeps no content that a
    // second write could replace.
    bool streamed = false;
};

bool isStreamed(FilePath const& path) {
    return Unix::identityOf(path) && !Io::fileExists(path) && !Io::dirExists(path);
}

// The run's files each once: a file given again with the same content (the same output twice) is
// the same write.
std::vector<PlacedFile> distinctFiles(std::vector<RunFile> const& files) {
    std::vector<PlacedFile> placed;
    for (RunFile const& file : files) {
        WhereWritten const where = whereWritten(file.path);
        bool again = false;
        for (PlacedFile const& earlier : placed) {
            again = again || (earlier.where == where && earlier.file->content == file.content);
        }
        if (!again) {
            placed.push_back({&file, where, isStreamed(file.path)});
        }
    }
    return placed;
}

// The file by its role, its path and where it comes from; `first` starts a sentence.
String described(RunFile const& file, bool const first) {
    String role = file.role;
    if (!first && role.startsWith(String("The "))) {
        role = String("the ") + role.getSubstr(4);
    }
    String text = role + String(" '") + file.path.genericStr() + String("'");
    if (!file.origin.isEmpty()) {
        text += String(" (") + file.origin + String(")");
    }
    return text;
}

} // namespace

std::vector<RunFile> runFilesOf(RunWrites const& writes, Abstract::Settings const& settings) {
    std::vector<RunFile> files;
    if (!writes.exportsInstead) {
        addOutputImages(writes, files);
    }
    // Step 2: the render report, written after the frame and after an export too.
    String report = settings.value<SettingId::SystemSceneReportFile>();
    report.trim();
    if (!report.isEmpty()) {
        files.push_back({String("The render report"), FilePath(report), String(), String("report")});
    }
    // Step 3: the GI caches the settings save, judged as they are whether the frame renders or
    // exports (an export computes none and leaves them as they are).
    for (GiCacheSave const& cache : giCacheSaves(settings)) {
        files.push_back({String(cache.role), cache.file, String(), String(cache.role)});
    }
    // Step 4: what the program writes after its runs, in one of its places.
    for (FilePath const& file : writes.filesAfterRuns) {
        files.push_back({String("The benchmark results"), file, String(), String("results")});
    }
    // Step 5: the export's top-level files, which it replaces together in the frame's place.
    String exportPath = settings.value<SettingId::SystemSceneExportPath>();
    exportPath.trim();
    if (!exportPath.isEmpty()) {
        addExportFiles(exportTargetOf(exportPath), files);
    }
    // Step 6: the log, which the run appends to from its start to its end.
    if (!writes.log.isEmpty()) {
        files.push_back({String("The run's log"), writes.log, String(), String("log"), false});
    }
    return files;
}

void refuseRunFileConflicts(std::vector<RunFile> const& files, Io::FilesRead const& sources) {
    std::vector<PlacedFile> const placed = distinctFiles(files);
    FailureList failures;
    for (PlacedFile const& file : placed) {
        if (file.file->replaced) {
            failures.attempt([&] { refuseWritingOverSources(file.file->role, file.file->path, sources); });
        }
    }
    // Two different writes at one place: the later would replace the earlier, and one file is lost.
    for (std::size_t first = 0; first < placed.size(); ++first) {
        for (std::size_t second = first + 1; second < placed.size(); ++second) {
            if (placed[first].where == placed[second].where && !placed[first].streamed) {
                failures.add(described(*placed[first].file, true) + String(" and ") +
                             described(*placed[second].file, false) +
                             String(" are one file, and one would replace the other: choose another name for one of "
                                    "them"));
            }
        }
    }
    failures.throwIfAny();
}

} // namespace Tessra
