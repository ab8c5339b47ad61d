#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "renderer/renderElements/IRenderElement.h"
#include "standalone/StandaloneOptions.h"

#include <vector>

namespace Tessra {

namespace Io {
class FilesRead;
} // namespace Io

namespace Abstract {
class Settings;
} // namespace Abstract

// One file that a run writes.
struct RunFile {
    // What writes it, as the subject of a message: "The output image", "The render report".
    String role;
    FilePath path;
    // Where it comes from when the role alone does not say: "the normals image of the output
    // 'a.png'"; empty otherwise.
    String origin;
    // What it holds: one file written twice with the same content (an output given twice) is one
    // file of the run, not two.
    String content;
    // Replaced whole by the run, and so judged against the files the scene was read from; the log,
    // opened before the scene is read and only appended to, is compared with the others alone.
    bool replaced = true;
};

// What a run will write besides its scene's settings and elements.
struct RunWrites {
    Array<OutputRequest> const& outputs;
    Stack<SharedPtr<IRenderElement>> const& elements;
    // An export takes the frame's place: no output image is written.
    bool exportsInstead = false;
    // The files the program writes once the runs have ended (the benchmark's results).
    Array<FilePath> const& filesAfterRuns;
    // The run's log, open since before the scene was read.
    FilePath const& log;
};

// Every file a run will write, known once its scene and settings are read and before the render:
// each image of each output entry (its main image and one per render element, outputImagePath),
// the render report ("system.sceneReportFile"), the caches the frame's GI solvers save
// (giCacheSaves), the files written after the runs, the four top-level files of the scene's export
// ("system.sceneExportPath"; the export judges its geometry and assets folders against the scene's
// sources itself, ExportTarget.h) and the run's log.
std::vector<RunFile> runFilesOf(RunWrites const& writes, Abstract::Settings const& settings);

// Refuses, before the render, a run whose files would replace a file the scene or its settings
// were read from (refuseWritingOverSources), or two of whose different files are one file: compared
// by identity with links followed, a file not there yet by the identity of its folder and its name.
// Whether each file can be written is its writer's own dry run (Io::checkReplaceable), made beside
// this judgement (RenderRun.cpp).
// Throws one Exception with a line for each fault, naming the files and their roles.
void refuseRunFileConflicts(std::vector<RunFile> const& files, Io::FilesRead const& sources);

} // namespace Tessra
